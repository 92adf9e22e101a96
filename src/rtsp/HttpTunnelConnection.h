#pragma once

#include "rtsp/Connection.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

class RTSPAuthenticator;

// RTSP through an HTTP tunnel, for rtsph://: a GET whose answer streams the
// camera's replies and frames, and a POST that carries the requests in base64,
// tied together by a random cookie. Both run over connections from
// `makeInner` (TCP by default); the first of them to fail fails the tunnel
// with its error, and the other is cancelled. The POST opens once the GET has
// been answered 200; the tunnel is ready once the POST's head is out. A POST
// the camera closes is opened again for the next request. A GET answered 401
// is opened once more with the target's credentials, which the POST then
// carries too. An answer other than 200 fails it with NetworkError::tunnel
// set, and httpStatus for a status.
class HttpTunnelConnection final : public QObject, public Connection {
    Q_OBJECT
public:
    explicit HttpTunnelConnection(const ConnectionTarget &target, ConnectionFactory makeInner = {});
    ~HttpTunnelConnection() override;

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void send(const QByteArray &content, SendCompletion completion) override;
    void receive(qsizetype minimum, qsizetype maximum, ReceiveCompletion completion) override;
    void cancel() override;
    void closeWhenSent() override;

private:
    void openGet();
    void onGetState(State state, const std::optional<NetworkError> &error);
    void receiveAnswer();
    void onAnswerBytes(const QByteArray &bytes, bool isComplete, const std::optional<NetworkError> &error);
    bool logIn(const QStringList &challenges);
    std::optional<QString> authorization(const QString &method);
    QString path() const;
    void openPost();
    void onPostState(State state, const std::optional<NetworkError> &error);
    void discardPostReplies();
    void handOnReceive();
    void cancelInner();
    void fail(const NetworkError &error);
    void report(State state, const std::optional<NetworkError> &error);

    ConnectionTarget target;
    ConnectionFactory makeInner;
    QByteArray cookie;
    QString hostAndPort;
    std::shared_ptr<Connection> get;
    // The GET the camera refused, kept until the tunnel goes: it was refused
    // from inside its own receive.
    std::shared_ptr<Connection> refusedGet;
    // Once the camera asked for a login: answers the GET and every POST.
    std::unique_ptr<RTSPAuthenticator> authenticator;
    std::shared_ptr<Connection> post;
    StateHandler stateHandler;
    // The GET's answer until its head has ended; then RTSP not yet handed on.
    QByteArray answer;
    bool ready = false;
    bool postReady = false;
    // The camera closed the POST; the next request opens another.
    bool postClosed = false;
    QList<std::pair<QByteArray, SendCompletion>> waitingSends; // while a new POST connects
    ReceiveCompletion pendingReceive;
    qsizetype receiveMinimum = 1;
    qsizetype receiveMaximum = 0;
    bool cancelled = false;
};
