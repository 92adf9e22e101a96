#include "probe/ProbeOptions.h"

#include "rtsp/CertificateFingerprint.h"

namespace {

bool takeValue(const QStringList &arguments, qsizetype &i, QString *value)
{
    if (i + 1 >= arguments.size())
        return false;
    *value = arguments[++i];
    return true;
}

} // namespace

std::optional<ProbeOptions> ProbeOptions::parse(const QStringList &arguments, QString *error)
{
    ProbeOptions options;
    bool framesGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        bool ok = true;
        if (argument == QLatin1String("--user")) {
            ok = takeValue(arguments, i, &value);
            options.user = value;
        } else if (argument == QLatin1String("--password-stdin")) {
            options.passwordFromStdin = true;
        } else if (argument == QLatin1String("--frames")) {
            ok = takeValue(arguments, i, &value);
            options.frames = value.toInt(&ok);
            ok = ok && options.frames > 0;
            framesGiven = true;
        } else if (argument == QLatin1String("--duration")) {
            ok = takeValue(arguments, i, &value);
            options.durationSeconds = value.toDouble(&ok);
            ok = ok && *options.durationSeconds >= 0;
        } else if (argument == QLatin1String("--snapshot")) {
            ok = takeValue(arguments, i, &options.snapshotPath) && !options.snapshotPath.isEmpty();
        } else if (argument == QLatin1String("--trust")) {
            ok = takeValue(arguments, i, &value);
            options.trustedCertificate = CertificateFingerprint::parse(value);
            ok = ok && options.trustedCertificate;
        } else if (argument == QLatin1String("--substream")) {
            ok = takeValue(arguments, i, &options.substreamURL) && !options.substreamURL.isEmpty();
        } else if (argument == QLatin1String("--decoder")) {
            ok = takeValue(arguments, i, &value);
            const std::optional<DecoderPreference> decoder = decoderPreferenceFromText(value);
            options.decoder = decoder.value_or(DecoderPreference::automatic);
            ok = ok && decoder;
        } else if (argument == QLatin1String("--json")) {
            options.json = true;
        } else if (argument == QLatin1String("--verbose")) {
            options.verbose = true;
        } else if (argument == QLatin1String("--help")) {
            options.help = true;
        } else if (argument == QLatin1String("--onvif")) {
            ok = takeValue(arguments, i, &options.onvifAddress) && DeviceAddress::deviceService(options.onvifAddress);
        } else if (argument == QLatin1String("--onvif-events")) {
            ok = takeValue(arguments, i, &options.eventsAddress) && DeviceAddress::deviceService(options.eventsAddress);
        } else if (argument == QLatin1String("--discover")) {
            options.discover = true;
        } else if (argument == QLatin1String("--discover-at")) {
            ok = takeValue(arguments, i, &value);
            options.discoveryTarget = DeviceAddress::hostAndPort(value, 3702);
            ok = ok && options.discoveryTarget;
        } else if (argument.startsWith(QLatin1String("--")) || !options.url.isEmpty()) {
            *error = QStringLiteral("unexpected argument: ") + argument;
            return std::nullopt;
        } else {
            options.url = argument;
        }
        if (!ok) {
            *error = QStringLiteral("bad value for ") + argument;
            return std::nullopt;
        }
    }
    if (options.help)
        return options;
    if (!options.substreamURL.isEmpty() && options.url.isEmpty()) {
        *error = QStringLiteral("--substream goes with the main stream's URL");
        return std::nullopt;
    }
    const int modes = int(!options.url.isEmpty()) + int(!options.onvifAddress.isEmpty()) + int(options.discover)
        + int(!options.eventsAddress.isEmpty());
    if (modes == 0) {
        *error = QStringLiteral("missing URL");
        return std::nullopt;
    }
    if (modes > 1) {
        *error = QStringLiteral("give one of URL, --onvif, --onvif-events and --discover");
        return std::nullopt;
    }
    if (options.discoveryTarget && !options.discover) {
        *error = QStringLiteral("--discover-at goes with --discover");
        return std::nullopt;
    }
    if (!options.substreamURL.isEmpty() && !framesGiven && !options.durationSeconds)
        options.frames = framesForTwoStreams;
    return options;
}
