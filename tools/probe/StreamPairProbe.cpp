#include "probe/StreamPairProbe.h"

#include <algorithm>
#include <cmath>

namespace {

const QString mainName = QStringLiteral("main");
const QString subName = QStringLiteral("sub");

double hundredths(double value)
{
    return std::round(value * 100) / 100;
}

} // namespace

StreamPairProbe::StreamPairProbe(const ProbeOptions &options, const std::optional<QString> &password)
    : report(options.json), main(options, password, report, mainName),
      sub(subStreamOptions(options), password, report, subName)
{
    for (Probe *probe : { &main, &sub })
        connect(probe, &Probe::finished, this, &StreamPairProbe::onProbeFinished);
}

ProbeOptions StreamPairProbe::subStreamOptions(ProbeOptions options)
{
    options.url = options.substreamURL;
    options.snapshotPath.clear(); // the snapshot is the main stream's
    return options;
}

void StreamPairProbe::start()
{
    main.start();
    sub.start();
}

int StreamPairProbe::exitCode() const
{
    return std::max(main.exitCode(), sub.exitCode());
}

QStringList StreamPairProbe::failures() const
{
    QStringList lines;
    if (!main.figures().failure.isEmpty())
        lines.append(QStringLiteral("Main stream: ") + main.figures().failure);
    if (!sub.figures().failure.isEmpty())
        lines.append(QStringLiteral("Sub-stream: ") + sub.figures().failure);
    return lines;
}

void StreamPairProbe::stopEarly()
{
    main.stopEarly();
    sub.stopEarly();
}

void StreamPairProbe::onProbeFinished()
{
    if (--running > 0)
        return;
    reportSummary(mainName, main.figures());
    reportSummary(subName, sub.figures());
    report.textList(QStringLiteral("What the main stream does oddly:"), main.oddities());
    report.textList(QStringLiteral("What the sub-stream does oddly:"), sub.oddities());
    emit finished();
}

void StreamPairProbe::reportSummary(const QString &stream, const StreamFigures &figures)
{
    ProbeReport::Fields fields{ { QStringLiteral("stream"), stream } };
    if (figures.codec)
        fields.append({ QStringLiteral("codec"), videoCodecText(*figures.codec) });
    if (!figures.size.isEmpty()) {
        fields.append({ QStringLiteral("width"), figures.size.width() });
        fields.append({ QStringLiteral("height"), figures.size.height() });
    }
    if (figures.framesPerSecond)
        fields.append({ QStringLiteral("fps"), hundredths(*figures.framesPerSecond) });
    if (!figures.failure.isEmpty())
        fields.append({ QStringLiteral("failed"), figures.failure });
    report.event(QStringLiteral("summary"), fields);
}
