#include "app/SettingsWindow.h"

#include "app/LaunchAtLogin.h"
#include "app/ScreenUnderPointer.h"
#include "app/WindowArrangement.h"
#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "model/SubstreamFinder.h"

#include <QScreen>

namespace {

const QUrl settingsSource(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/SettingsView.qml"));
const QSize windowSize(680, 440);

} // namespace

SettingsWindow::SettingsWindow(CameraStore &store, Settings &settings, LaunchAtLogin &launchAtLogin,
                               CameraFinder &finder, SubstreamFinder &substreamFinder, StreamController &stream,
                               QWindow *parent)
    : QQuickView(parent)
{
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setTitle(QStringLiteral("Tovlane Settings"));
    setMinimumSize(windowSize);
    setMaximumSize(windowSize);
    resize(windowSize);
    setResizeMode(SizeRootObjectToView);
    setInitialProperties({
        { QStringLiteral("store"), QVariant::fromValue<QObject *>(&store) },
        { QStringLiteral("settings"), QVariant::fromValue<QObject *>(&settings) },
        { QStringLiteral("loginItem"), QVariant::fromValue<QObject *>(&launchAtLogin) },
        { QStringLiteral("finder"), QVariant::fromValue<QObject *>(&finder) },
        { QStringLiteral("substreamFinder"), QVariant::fromValue<QObject *>(&substreamFinder) },
        { QStringLiteral("stream"), QVariant::fromValue<QObject *>(&stream) },
        { QStringLiteral("launchAtLogin"), launchAtLogin.isEnabled() },
    });
    setSource(settingsSource); // load errors are printed by the engine
    centreOnScreen();
}

void SettingsWindow::showAndRaise()
{
    // A window being shown comes up in front; one already open may be behind others.
    const bool arranged = mayArrangeWindows();
    if (!isVisible())
        show();
    else if (arranged)
        raise();
    if (arranged)
        requestActivate();
}

void SettingsWindow::centreOnScreen()
{
    QScreen *screen = screenForPointer();
    if (!screen || !mayArrangeWindows())
        return;
    setScreen(screen);
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    setPosition(frame.topLeft());
}
