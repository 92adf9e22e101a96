#include "probe/Probe.h"

#include <QThread>
#include <cstdio>

Probe::Probe(ProbeOptions options, std::optional<QString> password)
    : options(std::move(options)), password(std::move(password)), report(this->options.json)
{
}

void Probe::start()
{
    const std::optional<RTSPEndpoint> endpoint =
        RTSPEndpoint::fromURL(QUrl(options.url), options.user, password);
    if (!endpoint) {
        onFailure(RTSPError::invalidURL());
        return;
    }
    client = RTSPClient::spawn(*endpoint);
    // Each callback hops to this object's thread before touching it.
    client->onConnected = [this] {
        QMetaObject::invokeMethod(this, [this] { report.event(QStringLiteral("connected")); });
    };
    client->onResponse = [this](const QString &method, const RTSPResponse &response) {
        QMetaObject::invokeMethod(this, [this, method, status = response.status, reason = response.reason] {
            onResponse(method, status, reason);
        });
    };
    client->onFailure = [this](const RTSPError &error) {
        QMetaObject::invokeMethod(this, [this, error] { onFailure(error); });
    };
    client->start();
}

void Probe::onResponse(const QString &method, int status, const QString &reason)
{
    report.event(QStringLiteral("response"), { { QStringLiteral("method"), method },
                                               { QStringLiteral("status"), status },
                                               { QStringLiteral("reason"), reason } });
    if (method == QLatin1String("OPTIONS") && status != 401)
        finish(0);
}

void Probe::onFailure(const RTSPError &error)
{
    if (done)
        return;
    const QString message = error.errorDescription();
    report.event(QStringLiteral("failed"), { { QStringLiteral("message"), message } });
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    finish(1);
}

void Probe::finish(int exitCode)
{
    if (done)
        return;
    done = true;
    code = exitCode;
    report.event(QStringLiteral("done"), {});
    if (!client) {
        emit finished();
        return;
    }
    QObject::connect(client->thread(), &QThread::finished, this, &Probe::finished);
    client->stop();
    client.reset();
}
