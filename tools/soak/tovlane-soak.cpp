// tovlane-soak: plays one camera with the app's own stream controller for a
// set time, reconnecting by itself, and prints status changes and the
// process's threads, descriptors and memory as JSON lines.

#include "soak/Soak.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

int positiveValue(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays a camera for a while and reports how the process holds up."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("rtsp://host[:port]/path"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Seconds to run."),
                                      QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption sample(QStringLiteral("sample"), QStringLiteral("Seconds between resource lines."),
                                    QStringLiteral("seconds"), QStringLiteral("5"));
    parser.addOptions({ duration, sample });
    parser.process(app);

    const QStringList urls = parser.positionalArguments();
    const int durationSeconds = positiveValue(parser, duration);
    const int sampleSeconds = positiveValue(parser, sample);
    if (urls.size() != 1 || !durationSeconds || !sampleSeconds) {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    }
    // Failures show up as status lines; the protocol trace would drown them.
    QLoggingCategory::setFilterRules(QStringLiteral("tovlane.*.debug=false\ntovlane.*.info=false"));
    av_log_set_level(AV_LOG_QUIET);

    Soak soak(urls.first(), durationSeconds, sampleSeconds);
    QObject::connect(&soak, &Soak::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    soak.start();
    return app.exec();
}
