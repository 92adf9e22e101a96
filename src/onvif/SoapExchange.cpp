#include "onvif/SoapExchange.h"

#include "onvif/OnvifAnswers.h"
#include "onvif/OnvifLog.h"

#include <QAuthenticator>
#include <QNetworkProxy>

SoapExchange::SoapExchange(QObject *parent) : QObject(parent)
{
    // Cameras are on the local network: a proxy set for the web would not reach them.
    network.setProxy(QNetworkProxy::NoProxy);
    network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    connect(&network, &QNetworkAccessManager::authenticationRequired, this, &SoapExchange::onAuthenticationRequired);
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, this, &SoapExchange::onTimeout);
}

void SoapExchange::setCredentials(const QString &username, const QString &password)
{
    this->username = username;
    this->password = password;
    httpCredentialsGiven = false;
}

void SoapExchange::post(Request request, Done done)
{
    cancel();
    this->request = std::move(request);
    this->done = std::move(done);
    received.clear();
    answerDropped = false;
    QNetworkRequest sent(this->request.url);
    sent.setHeader(QNetworkRequest::ContentTypeHeader,
                   QStringLiteral("application/soap+xml; charset=utf-8; action=\"%1\"").arg(this->request.action));
    sent.setMaximumRedirectsAllowed(3);
    qCInfo(onvifLog).noquote() << QStringLiteral("→ ") + this->request.name + QLatin1Char(' ')
            + this->request.url.toDisplayString(QUrl::RemoveUserInfo);
    reply = network.post(sent, this->request.envelope);
    connect(reply, &QNetworkReply::readyRead, this, &SoapExchange::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &SoapExchange::onFinished);
    timeout.start(this->request.timeoutMs);
}

void SoapExchange::cancel()
{
    timeout.stop();
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    reply = nullptr;
    done = nullptr;
}

void SoapExchange::onReadyRead()
{
    const qint64 limit = request.maxAnswerBytes;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > limit || received.size() + reply->bytesAvailable() > limit) {
        qCWarning(onvifLog).noquote() << request.name + QStringLiteral(": answer over %1 bytes dropped").arg(limit);
        answerDropped = true;
        reply->abort();
        return;
    }
    received += reply->readAll();
}

void SoapExchange::onTimeout()
{
    qCWarning(onvifLog).noquote() << request.name + QStringLiteral(": no answer within %1 ms").arg(request.timeoutMs);
    answerDropped = true;
    if (reply)
        reply->abort();
}

void SoapExchange::onAuthenticationRequired(QNetworkReply *, QAuthenticator *authenticator)
{
    // Asked a second time means the first was refused: leave it empty, so the 401 comes through.
    if (httpCredentialsGiven || username.isEmpty())
        return;
    httpCredentialsGiven = true;
    authenticator->setUser(username);
    authenticator->setPassword(password);
}

void SoapExchange::onFinished()
{
    timeout.stop();
    QNetworkReply *finished = reply;
    reply = nullptr;
    finished->disconnect(this);
    finished->deleteLater();
    if (!answerDropped && received.size() + finished->bytesAvailable() <= request.maxAnswerBytes)
        received += finished->readAll();
    else
        answerDropped = true;
    const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (answerDropped || !status.isValid()) {
        if (!answerDropped)
            qCWarning(onvifLog).noquote() << request.name + QStringLiteral(": ") + finished->errorString();
        finish(std::nullopt);
        return;
    }
    Answer answer{ status.toInt(), QString::fromUtf8(received) };
    received.clear();
    qCInfo(onvifLog).noquote() << QStringLiteral("← ") + request.name + QLatin1Char(' ')
            + QString::number(answer.status);
    // Redirects elsewhere than the host and port asked are not followed.
    if (answer.status >= 300 && answer.status < 400) {
        finish(std::nullopt);
        return;
    }
    if (const std::optional<OnvifAnswers::Fault> fault = OnvifAnswers::fault(answer.body))
        qCInfo(onvifLog).noquote() << QStringLiteral("fault: %1 %2 %3")
                                          .arg(fault->code, fault->subcodes.join(QLatin1Char(' ')), fault->reason);
    finish(answer);
}

void SoapExchange::finish(const std::optional<Answer> &answer)
{
    // Done may post the next request, which replaces it.
    const Done then = std::exchange(done, nullptr);
    if (then)
        then(answer);
}
