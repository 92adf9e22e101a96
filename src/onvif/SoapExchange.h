#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class QAuthenticator;

// One SOAP request at a time to a camera's ONVIF service, with a time limit
// and a size limit on its answer; redirects are followed to the same host
// and port only, and an HTTP authentication asked for is given once.
class SoapExchange : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 0;
        QString body;
    };
    struct Request {
        QUrl url;
        QString name; // for the log, e.g. "GetProfiles"
        QString action; // for the Content-Type header
        QByteArray envelope;
        int timeoutMs = 5000;
        qint64 maxAnswerBytes = 1 << 20;
    };
    // Absent when nothing came: no connection, too much, too late, or a redirect elsewhere.
    using Done = std::function<void(const std::optional<Answer> &)>;

    explicit SoapExchange(QObject *parent = nullptr);
    ~SoapExchange() override { cancel(); }

    // For cameras that ask for HTTP authentication besides WS-Security; empty to forget them.
    void setCredentials(const QString &username, const QString &password);
    // Drops the request under way, if any, without calling its Done.
    void post(Request request, Done done);
    void cancel();
    bool isBusy() const { return reply != nullptr; }

private:
    void onReadyRead();
    void onFinished();
    void onTimeout();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void finish(const std::optional<Answer> &answer);

    QNetworkAccessManager network;
    QTimer timeout;
    QPointer<QNetworkReply> reply;
    Request request;
    Done done;
    QByteArray received;
    bool answerDropped = false; // over the size limit, or too late
    bool httpCredentialsGiven = false;
    QString username;
    QString password;
};
