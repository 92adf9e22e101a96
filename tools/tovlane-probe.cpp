// tovlane-probe: checks a camera URL with Tovlane's own RTSP client, or asks
// ONVIF cameras for their streams, and prints what happens, one event per line.

#include "probe/OnvifProbe.h"
#include "probe/Probe.h"
#include "probe/ProbeOptions.h"

#include "base/TerminationSignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::optional<QString> readPasswordLine()
{
    QTextStream in(stdin);
    QString line = in.readLine();
    if (line.isNull())
        return std::nullopt;
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString error;
    const std::optional<ProbeOptions> options = ProbeOptions::parse(app.arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "tovlane-probe: %s\n%s", qPrintable(error), ProbeOptions::usage);
        return 2;
    }
    if (options->help) {
        std::fputs(ProbeOptions::usage, stdout);
        return 0;
    }
    qSetMessagePattern(QStringLiteral("%{category}: %{message}"));
    QLoggingCategory::setFilterRules(options->verbose ? QStringLiteral("tovlane.*=true")
                                                      : QStringLiteral("tovlane.*=false"));
    av_log_set_level(options->verbose ? AV_LOG_WARNING : AV_LOG_QUIET);

    const std::optional<QString> password = options->passwordFromStdin ? readPasswordLine() : std::nullopt;
    if (!options->onvifAddress.isEmpty() || options->discover) {
        OnvifProbe probe(*options, password);
        QObject::connect(&probe, &OnvifProbe::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        probe.start();
        app.exec();
        return probe.exitCode();
    }
    Probe probe(*options, password);
    QObject::connect(&probe, &Probe::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Ctrl+C or a kill ends the attempt with its TEARDOWN, as its goal would.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &probe, &Probe::stopEarly);
    probe.start();
    app.exec();
    return probe.exitCode();
}
