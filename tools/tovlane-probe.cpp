// tovlane-probe: checks a camera URL (or a camera's main stream and sub-stream
// together) with Tovlane's own RTSP client, or asks ONVIF cameras for their
// streams or follows their events, and prints what happens, one event per line.

#include "probe/OnvifEventsProbe.h"
#include "probe/OnvifProbe.h"
#include "probe/Probe.h"
#include "probe/ProbeOptions.h"
#include "probe/ProbeReport.h"
#include "probe/StreamPairProbe.h"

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

// Runs one of the probes until it finishes; Ctrl+C or a kill ends its
// attempts with their TEARDOWN, as their goal would.
template <typename AnyProbe>
void runUntilFinished(QCoreApplication &app, AnyProbe &probe)
{
    QObject::connect(&probe, &AnyProbe::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &probe, &AnyProbe::stopEarly);
    probe.start();
    app.exec();
}

int probeOneStream(QCoreApplication &app, const ProbeOptions &options, const std::optional<QString> &password)
{
    ProbeReport report(options.json);
    Probe probe(options, password, report);
    runUntilFinished(app, probe);
    report.textList(QStringLiteral("What this camera does oddly:"), probe.oddities());
    if (!probe.figures().failure.isEmpty())
        ProbeReport::printFailure(probe.figures().failure);
    return probe.exitCode();
}

int probeTwoStreams(QCoreApplication &app, const ProbeOptions &options, const std::optional<QString> &password)
{
    StreamPairProbe probe(options, password);
    runUntilFinished(app, probe);
    for (const QString &failure : probe.failures())
        ProbeReport::printFailure(failure);
    return probe.exitCode();
}

int askOnvif(QCoreApplication &app, const ProbeOptions &options, const std::optional<QString> &password)
{
    OnvifProbe probe(options, password);
    QObject::connect(&probe, &OnvifProbe::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    probe.start();
    app.exec();
    return probe.exitCode();
}

int followOnvifEvents(QCoreApplication &app, const ProbeOptions &options, const std::optional<QString> &password)
{
    OnvifEventsProbe probe(options, password);
    runUntilFinished(app, probe);
    return probe.exitCode();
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
    if (!options->eventsAddress.isEmpty())
        return followOnvifEvents(app, *options, password);
    if (!options->onvifAddress.isEmpty() || options->discover)
        return askOnvif(app, *options, password);
    if (!options->substreamURL.isEmpty())
        return probeTwoStreams(app, *options, password);
    return probeOneStream(app, *options, password);
}
