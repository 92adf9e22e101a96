#pragma once

#include "onvif/OnvifAnswers.h"
#include "onvif/OnvifFailure.h"
#include "onvif/OnvifRequests.h"
#include "onvif/SoapExchange.h"
#include "onvif/StreamChoice.h"

#include <QObject>
#include <QUrl>

// What a camera told about itself and its streams.
struct OnvifDevice {
    QUrl deviceService;
    QString name; // from its scopes; empty when it names none
    QString hardware;
    QList<OnvifAnswers::Profile> profiles;
    StreamChoice streams; // which profiles are the main stream and the sub-stream
    // The stream URL of each profile, in the order of the profiles; empty for
    // a profile not asked, or where the camera gave no rtsp:// or rtsps:// URL.
    // Put on the host asked when they name another, and without user info.
    QStringList streamURLs;

    // The main stream's URL.
    QString streamURL() const;
    // The sub-stream's URL, empty for none.
    QString substreamURL() const;
};

// Asks one camera, over its ONVIF device and media services, for its name,
// profiles and stream URLs: GetSystemDateAndTime (to sign with the camera's
// clock), GetCapabilities or else GetServices (the media service), GetScopes,
// GetProfiles and GetStreamUri (for the profiles wanted only: each is a
// request, and some cameras are slow to answer). One request at a time, each with a time
// limit and a size limit on its answer; redirects are followed to the same
// host and port only. GUI thread (or any one thread with an event loop).
class OnvifClient : public QObject {
    Q_OBJECT
public:
    // The profiles whose stream URL is asked.
    enum class Streams {
        chosen, // the main stream and the sub-stream
        substreamOnly, // the sub-stream alone: answered even when there is none
        every, // every profile, as the probe lists them
    };

    struct Options {
        int timeoutMs = 5000; // per request
        qint64 maxAnswerBytes = 1 << 20;
        Streams streams = Streams::chosen;
    };

    explicit OnvifClient(Options options, QObject *parent = nullptr);
    explicit OnvifClient(QObject *parent = nullptr) : OnvifClient(Options(), parent) { }

    // Starts over with this camera; an empty user name asks without credentials.
    void ask(const QUrl &deviceService, const QString &username, const QString &password);
    // Stops asking; neither signal follows.
    void cancel();
    bool isBusy() const;

signals:
    void answered(const OnvifDevice &device);
    void failed(const OnvifFailure &failure);

private:
    using Answer = SoapExchange::Answer;
    using Continuation = void (OnvifClient::*)(const Answer &);

    void send(OnvifRequests::Call call, const QUrl &url, Continuation then, const QString &profileToken = {});
    std::optional<UsernameToken> currentToken(OnvifRequests::Call call) const;
    void onAnswer(const std::optional<Answer> &answer, Continuation then);

    void onDateAndTime(const Answer &answer);
    void onCapabilities(const Answer &answer);
    void onServices(const Answer &answer);
    void onScopes(const Answer &answer);
    void onProfiles(const Answer &answer);
    void onStreamUri(const Answer &answer);
    QList<qsizetype> profilesToAsk() const;
    void askNextStream();
    bool hasWantedStream() const;
    void useMediaService(const QString &address);
    void fail(OnvifFailure::Kind kind);
    void finish();

    Options options;
    SoapExchange exchange;

    OnvifDevice device;
    QUrl mediaService;
    QList<qsizetype> streamsToAsk; // profile indices, in the order asked
    qsizetype streamAsked = 0;
    QString username;
    QString password;
    qint64 clockOffsetSeconds = 0; // camera minus local
};
