#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/StreamingThreads.h"
#include "base/TerminationSignals.h"
#include "rtsp/RTSPClient.h"

#include <QApplication>
#include <QIcon>
#include <QQmlExtensionPlugin>
#include <cstdio>

// The views' QML module, linked in statically.
Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

// Longer than a TEARDOWN is given to leave, well within the two seconds a
// session manager waits before it kills.
constexpr int streamingEndLimitMs = 4 * RTSPClient::teardownCloseDelayMs;

std::optional<int> answerWithoutRunning(CommandLine::Request request)
{
    switch (request) {
    case CommandLine::Request::run:
    case CommandLine::Request::allCameras:
        return std::nullopt;
    case CommandLine::Request::help:
        std::fputs(CommandLine::usage, stdout);
        return 0;
    case CommandLine::Request::version:
        std::printf("tovlane %s\n", TOVLANE_VERSION);
        return 0;
    case CommandLine::Request::badUsage:
        std::fputs(CommandLine::usage, stderr);
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = answerWithoutRunning(CommandLine::early(argc, argv)))
        return *status;
    QApplication app(argc, argv);
    const CommandLine::Request request = CommandLine::remaining(app.arguments());
    if (const std::optional<int> status = answerWithoutRunning(request))
        return *status;
    const bool allCameras = request == CommandLine::Request::allCameras;
    QApplication::setOrganizationName(QStringLiteral("Tovlane"));
    QApplication::setApplicationName(QStringLiteral("Tovlane"));
    // Names the desktop entry: Wayland compositors and docks match windows to it.
    QApplication::setDesktopFileName(QStringLiteral("tovlane"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("org.tovlane.Tovlane"), QIcon(QStringLiteral(":/app/Tovlane.svg"))));
    // A tray application: closing its windows never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Logout, shutdown, Ctrl+C and a closed terminal end Tovlane as Quit does.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &app, &QCoreApplication::quit);

    SingleInstance instance;
    if (instance.claim(allCameras ? SingleInstance::Ask::allCameras : SingleInstance::Ask::show)
        == SingleInstance::Claim::otherShown)
        return 0;

    int status = 0;
    {
        AppDelegate delegate;
        QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::showFromAnotherStart);
        QObject::connect(&instance, &SingleInstance::allCamerasRequested, &delegate, &AppDelegate::showAllCameras);
        delegate.applicationDidFinishLaunching();
        if (allCameras)
            delegate.showAllCameras();
        status = app.exec();
    }
    StreamingThreads::waitForEnd(streamingEndLimitMs);
    return status;
}
