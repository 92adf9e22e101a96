#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QIcon>
#include <QQmlExtensionPlugin>

// The views' QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(TovlanePlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tovlane"));
    QApplication::setApplicationName(QStringLiteral("Tovlane"));
    // Names the desktop entry: Wayland compositors and docks match windows to it.
    QApplication::setDesktopFileName(QStringLiteral("tovlane"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.tovlane.Tovlane"), QIcon(QStringLiteral(":/app/Tovlane.svg"))));
    // A tray application: closing its windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Claim::otherShown)
        return 0;

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showFromAnotherStart);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
