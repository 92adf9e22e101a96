#include "rtsp/RTSPClient.h"

#include "rtsp/HttpTunnelConnection.h"
#include "rtsp/TcpConnection.h"

#include <QPointer>
#include <QThread>

namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Clang before 17 deduces no aggregate's template arguments by itself.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

} // namespace

RTSPClient::Environment::Environment()
    : makeConnection([](const ConnectionTarget &target) -> std::shared_ptr<Connection> {
          if (target.httpTunnelPath)
              return std::make_shared<HttpTunnelConnection>(target);
          return std::make_shared<TcpConnection>(target);
      })
{
}

RTSPClient::RTSPClient(const RTSPEndpoint &endpoint, Environment environment)
    : environment(std::move(environment)), target{ endpoint.host,
                                                   endpoint.port,
                                                   endpoint.tls,
                                                   endpoint.trustedCertificate,
                                                   endpoint.httpTunnelPath,
                                                   endpoint.httpTunnelPath ? endpoint.username : std::nullopt,
                                                   endpoint.httpTunnelPath ? endpoint.password : std::nullopt },
      session(endpoint, this->environment.now())
{
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake, &QTimer::timeout, this, &RTSPClient::tick);
}

RTSPClient::Handle RTSPClient::spawn(const RTSPEndpoint &endpoint, Environment environment)
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("tovlane.rtsp"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    auto *client = new RTSPClient(endpoint, std::move(environment));
    client->ownsThread = true;
    client->moveToThread(thread);
    thread->start(QThread::TimeCriticalPriority);
    return Handle(client);
}

RTSPClient::~RTSPClient()
{
    inbox->close();
}

void RTSPClient::Release::operator()(RTSPClient *client) const
{
    client->post([client] {
        QThread *thread = client->thread();
        // The connection's own delayed cancel was scheduled earlier, so it runs first.
        const int linger = client->closingConnection ? client->environment.teardownLingerMs : 0;
        const bool ownsThread = client->ownsThread;
        client->deleteLater();
        // Deferred deletes still run when the thread finishes.
        if (ownsThread)
            QTimer::singleShot(linger, [thread] { thread->quit(); });
    });
}

void RTSPClient::start()
{
    post([this] {
        session.start(environment.now());
        carryOut();
    });
}

void RTSPClient::stop()
{
    post([this] {
        session.stop(environment.now());
        carryOut();
    });
}

void RTSPClient::tick()
{
    session.advance(environment.now());
    carryOut();
}

// Each input's outputs are carried out in order before the next input is read.
void RTSPClient::carryOut()
{
    for (const RTSPSession::Output &output : session.takeOutputs())
        carryOut(output);
    scheduleWake();
}

void RTSPClient::carryOut(const RTSPSession::Output &output)
{
    std::visit(Overloaded{
                   [this](const RTSPSession::Connect &) { openConnection(); },
                   [this](const RTSPSession::Send &send) {
                       connection->send(send.bytes, [self = QPointer(this)](const std::optional<NetworkError> &error) {
                           if (self && error) {
                               self->session.connectionBroke(self->environment.now(), *error);
                               self->carryOut();
                           }
                       });
                   },
                   [this](const RTSPSession::Close &close) { closeConnection(close.afterTeardown); },
                   [this](const RTSPSession::Connected &) {
                       if (onConnected)
                           onConnected();
                   },
                   [this](const RTSPSession::Answered &answered) {
                       if (onResponse)
                           onResponse(answered.method, answered.response);
                   },
                   [this](const RTSPSession::Playing &playing) {
                       if (onPlaying)
                           onPlaying(playing.codec);
                   },
                   [this](const RTSPSession::Unit &unit) {
                       if (onAccessUnit)
                           onAccessUnit(unit.unit);
                   },
                   [this](const RTSPSession::Noticed &noticed) {
                       if (onNotice)
                           onNotice(noticed.notice);
                   },
                   [this](const RTSPSession::Failed &failed) {
                       if (onFailure)
                           onFailure(failed.error);
                   },
               },
               output);
}

void RTSPClient::openConnection()
{
    if (connection)
        connection->cancel();
    connection = environment.makeConnection(target);
    connection->setStateHandler(
        [self = QPointer(this)](Connection::State state, const std::optional<NetworkError> &error) {
            if (self)
                self->onConnectionState(state, error);
        });
    connection->start();
}

void RTSPClient::onConnectionState(Connection::State state, const std::optional<NetworkError> &error)
{
    const qint64 now = environment.now();
    switch (state) {
    case Connection::State::ready:
        session.connected(now, connection->selfSignedCertificate());
        receive();
        break;
    case Connection::State::failed:
        session.connectFailed(now, error.value_or(NetworkError{}));
        break;
    }
    carryOut();
}

void RTSPClient::closeConnection(bool afterTeardown)
{
    wake.stop();
    if (!connection)
        return;
    if (!afterTeardown) {
        connection->cancel();
        return;
    }
    closingConnection = true;
    if (environment.teardownLingerMs == 0) {
        connection->closeWhenSent();
        return;
    }
    // Holds only the connection, so the TEARDOWN gets out even when the client is dropped at once.
    QTimer::singleShot(teardownCloseDelayMs, [connection = connection] { connection->cancel(); });
}

void RTSPClient::receive()
{
    connection->receive(
        1, receiveMaximum,
        [self = QPointer(this)](const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error) {
            if (self)
                self->onReceived(bytes, isComplete, error);
        });
}

// Bytes that came with an error or the close are read first.
void RTSPClient::onReceived(const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error)
{
    const qint64 now = environment.now();
    session.received(now, bytes);
    if (error)
        session.connectionBroke(now, *error);
    else if (isComplete)
        session.closedByCamera(now);
    carryOut();
    if (!session.isFinished())
        receive();
}

// One timer for every limit: restarted only when the session's next wake-up
// moved earlier, so a stream of packets does not touch it.
void RTSPClient::scheduleWake()
{
    const std::optional<qint64> at = session.wakeAt();
    if (!at) {
        wake.stop();
        return;
    }
    const int delay = int(std::clamp<qint64>(*at - environment.now(), 0, std::numeric_limits<int>::max()));
    if (!wake.isActive() || wake.remainingTime() > delay)
        wake.start(delay);
}
