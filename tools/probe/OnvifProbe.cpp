#include "probe/OnvifProbe.h"

OnvifProbe::OnvifProbe(ProbeOptions options, std::optional<QString> password)
    : options(std::move(options)), password(std::move(password)), report(this->options.json)
{
}

void OnvifProbe::start()
{
    if (options.discover)
        discover();
    else
        askCamera();
}

void OnvifProbe::askCamera()
{
    connect(&client, &OnvifClient::answered, this, &OnvifProbe::onAnswered);
    connect(&client, &OnvifClient::failed, this, [this](const OnvifFailure &failure) { fail(failure.text()); });
    const QUrl service = *DeviceAddress::deviceService(options.onvifAddress);
    report.event(QStringLiteral("asking"), { { QStringLiteral("service"), service.toString() } });
    client.ask(service, options.user.value_or(QString()), password.value_or(QString()));
}

void OnvifProbe::onAnswered(const OnvifDevice &device)
{
    report.event(QStringLiteral("device"),
                 { { QStringLiteral("name"), device.name }, { QStringLiteral("hardware"), device.hardware } });
    for (qsizetype i = 0; i < device.profiles.size(); ++i) {
        const OnvifAnswers::Profile &profile = device.profiles[i];
        report.event(QStringLiteral("profile"),
                     { { QStringLiteral("index"), int(i) },
                       { QStringLiteral("name"), profile.name },
                       { QStringLiteral("codec"), profile.encoding },
                       { QStringLiteral("width"), profile.width },
                       { QStringLiteral("height"), profile.height },
                       { QStringLiteral("stream_url"), device.streamURLs.value(i) } });
    }
    report.event(QStringLiteral("done"), { { QStringLiteral("profiles"), int(device.profiles.size()) } });
    finish(0);
}

void OnvifProbe::discover()
{
    CameraDiscovery::Options discoveryOptions;
    if (options.discoveryTarget) {
        discoveryOptions.target = QHostAddress(options.discoveryTarget->host);
        discoveryOptions.port = options.discoveryTarget->port;
    }
    discovery.emplace(discoveryOptions);
    connect(&*discovery, &CameraDiscovery::deviceFound, this, &OnvifProbe::onFound);
    connect(&*discovery, &CameraDiscovery::finished, this, [this] {
        const int devices = int(discovery->devices().size());
        report.event(QStringLiteral("done"), { { QStringLiteral("devices"), devices } });
        if (devices == 0)
            fail(QStringLiteral("No cameras answered."));
        else
            finish(0);
    });
    report.event(QStringLiteral("probing"),
                 { { QStringLiteral("target"),
                     QStringLiteral("%1:%2").arg(discoveryOptions.target.toString()).arg(discoveryOptions.port) } });
    discovery->start();
}

void OnvifProbe::onFound(const DiscoveredDevice &device)
{
    report.event(QStringLiteral("found"),
                 { { QStringLiteral("name"), device.name },
                   { QStringLiteral("hardware"), device.hardware },
                   { QStringLiteral("host"), device.host },
                   { QStringLiteral("service"), device.deviceService.toString() },
                   { QStringLiteral("endpoint"), device.endpoint } });
}

void OnvifProbe::fail(const QString &message)
{
    report.event(QStringLiteral("failed"), { { QStringLiteral("message"), message } });
    finish(1);
    ProbeReport::printFailure(message);
}

void OnvifProbe::finish(int exitCode)
{
    code = exitCode;
    emit finished();
}
