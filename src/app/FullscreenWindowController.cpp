#include "app/FullscreenWindowController.h"

#include "app/AllDesktops.h"
#include "app/AppLog.h"
#include "app/FullscreenKeys.h"
#include "app/ScreenUnderPointer.h"
#include "app/WindowArrangement.h"
#include "views/ShownStream.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace {

const QUrl viewSource(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/FullscreenView.qml"));
constexpr int fadeInMs = 150;

// Of the Linux platforms only X11 gives windows an opacity; elsewhere Qt warns
// at each step of the fade, so the window appears at once.
bool windowsHaveOpacity()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

FullscreenWindowController::FullscreenWindowController(ShownStream &shown, const QString &title, QObject *parent)
    : QObject(parent), shown(shown), view(std::make_unique<QQuickView>()), fadeIn(view.get(), "opacity")
{
    view->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view->setTitle(title);
    view->setColor(Qt::black);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setInitialProperties({ { QStringLiteral("shownStream"), QVariant::fromValue<QObject *>(&shown) },
                                 { QStringLiteral("title"), title } });
    view->setSource(viewSource); // load errors are printed by the engine
    if (QQuickItem *content = view->rootObject())
        connect(content, SIGNAL(closeRequested()), this, SLOT(close()));
    view->installEventFilter(this);

    fadeIn.setDuration(fadeInMs);
    fadeIn.setStartValue(0.0);
    fadeIn.setEndValue(1.0);
}

FullscreenWindowController::~FullscreenWindowController() = default;

void FullscreenWindowController::present()
{
    if (QScreen *screen = screenForPointer()) {
        view->setScreen(screen);
        view->setGeometry(screen->geometry());
    }
    const bool fades = windowsHaveOpacity();
    if (fades)
        view->setOpacity(0);
    showOnAllDesktops(*view);
    view->showFullScreen();
    if (mayArrangeWindows())
        view->requestActivate();
    if (fades)
        fadeIn.start();
    sincePresented.start();
    waitingForMainStream =
        connect(&shown, &ShownStream::choiceChanged, this, &FullscreenWindowController::noteMainStreamShown);
    noteMainStreamShown();
}

void FullscreenWindowController::noteMainStreamShown()
{
    if (shown.choice() != ShownChoice::preferredLive)
        return;
    disconnect(waitingForMainStream);
    qCInfo(appLog, "fullscreen: main stream shown %lld ms after opening", sincePresented.elapsed());
}

QQuickWindow *FullscreenWindowController::window() const
{
    return view.get();
}

void FullscreenWindowController::close()
{
    view->close();
}

bool FullscreenWindowController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close: // every way of closing ends here, the window manager's too
        windowWillClose();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // F held down a moment too long in the popover repeats into this
        // window, which must not close again at once.
        if (!key->isAutoRepeat() && fullscreenKeyCloses(key->key(), key->modifiers())) {
            close();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void FullscreenWindowController::windowWillClose()
{
    view->removeEventFilter(this);
    fadeIn.stop();
    // The view hides the pointer while its controls are hidden.
    view->unsetCursor();
    if (const std::function<void()> callback = std::exchange(onClose, nullptr))
        callback();
}
