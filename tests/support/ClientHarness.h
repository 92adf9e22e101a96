#pragma once

#include "rtsp/RTSPClient.h"
#include "support/FakeConnection.h"

#include <QCoreApplication>

// Collects what a client reports, in order.
struct Reports {
    QStringList failures;
    QStringList events; // "OPTIONS 200", "unit 0 2", "playing H.264", "failed"
    QList<AccessUnit> units;
    QStringList notices;

    void attach(RTSPClient &client)
    {
        client.onFailure = [this](const RTSPError &error) {
            failures << error.errorDescription();
            events << QStringLiteral("failed");
        };
        client.onResponse = [this](const QString &method, const RTSPResponse &response) {
            events << method + QLatin1Char(' ') + QString::number(response.status);
        };
        client.onAccessUnit = [this](const AccessUnit &unit) {
            units << unit;
            events << QStringLiteral("unit %1 %2").arg(unit.timestamp).arg(unit.nalus.size());
        };
        client.onPlaying = [this](VideoCodec codec) { events << QStringLiteral("playing ") + videoCodecText(codec); };
        client.onNotice = [this](const CameraNotice &notice) { notices << notice.text; };
    }
};

inline std::unique_ptr<RTSPClient> clientFor(const QString &url, RTSPClient::Environment environment = {},
                                             const std::optional<QString> &user = std::nullopt,
                                             const std::optional<QString> &password = std::nullopt)
{
    const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(QUrl(url), user, password);
    Q_ASSERT(endpoint);
    return std::make_unique<RTSPClient>(*endpoint, std::move(environment));
}

// A started client on a stand-in connection whose clock the test moves.
struct FakeSetup {
    static constexpr qint64 origin = 1'000'000;

    // The newest connection the client made.
    std::shared_ptr<FakeConnection> connection;
    QList<ConnectionTarget> targets; // what the client asked to connect to, in order
    qint64 now = origin;
    std::unique_ptr<RTSPClient> client;
    Reports reports;

    explicit FakeSetup(const QString &url = QStringLiteral("rtsp://cam.local:8554/live"),
                       const std::optional<QString> &user = std::nullopt,
                       const std::optional<QString> &password = std::nullopt,
                       int teardownLingerMs = RTSPClient::teardownCloseDelayMs)
    {
        RTSPClient::Environment environment;
        environment.teardownLingerMs = teardownLingerMs;
        environment.makeConnection = [this](const ConnectionTarget &target) {
            targets << target;
            connection = std::make_shared<FakeConnection>();
            return connection;
        };
        environment.now = [this] { return now; };
        client = clientFor(url, environment, user, password);
        reports.attach(*client);
        client->start();
        QCoreApplication::processEvents();
    }

    void tickAt(qint64 msSinceStart)
    {
        now = origin + msSinceStart;
        client->tick();
    }

    // The camera answers the latest request, echoing its CSeq. `headers` are
    // written with CR LF; the response's lines end in `lineEnding`.
    void answer(const QByteArray &statusLine, const QByteArray &headers = {}, const QByteArray &body = {},
                const QByteArray &lineEnding = "\r\n")
    {
        const QByteArray request = connection->sent.last();
        const qsizetype at = request.indexOf("CSeq: ") + 6;
        const QByteArray cseq = request.mid(at, request.indexOf("\r\n", at) - at);
        QByteArray response = "RTSP/1.0 " + statusLine + "\r\nCSeq: " + cseq + "\r\n" + headers;
        if (!body.isEmpty())
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        connection->deliver(response.replace("\r\n", lineEnding) + lineEnding + body);
    }
};
