#include "app/AppDelegate.h"
#include "app/SingleInstance.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tovlane"));
    QApplication::setApplicationName(QStringLiteral("Tovlane"));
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
