#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// The HTTP side of RTSP over HTTP (QuickTime's tunnel): the GET whose answer
// carries the camera's RTSP stream, the POST that carries the requests in
// base64, and the head of the camera's answer to the GET.
namespace HttpTunnel {

// An answer head may not run longer than this without its empty line.
constexpr qsizetype maxHeadBytes = 16384;
// The POST body never ends; servers take a large length as "until closed".
constexpr int postContentLength = 32767;
// Random bytes behind a cookie: 22 base64 characters.
constexpr qsizetype cookieBytes = 16;

// The x-sessioncookie value that ties the two connections together.
QByteArray sessionCookie(const QByteArray &randomBytes);
// `hostAndPort` is the Host header's value, e.g. "cam.local:80" or "[fe80::1]:80";
// `authorization`, when given, the Authorization header's value.
QByteArray getRequest(const QString &path, const QString &hostAndPort, const QByteArray &cookie,
                      const std::optional<QString> &authorization = std::nullopt);
QByteArray postRequest(const QString &path, const QString &hostAndPort, const QByteArray &cookie,
                       const std::optional<QString> &authorization = std::nullopt);
// What goes up the POST for one RTSP request.
QByteArray encodeRequest(const QByteArray &request);

struct Answer {
    enum class Outcome {
        incomplete, // wait for more bytes
        complete,
        malformed, // not an HTTP answer
        tooLong, // no end of the head within maxHeadBytes
    };
    Outcome outcome = Outcome::incomplete;
    int status = 0;
    QString reason;
    // Bytes of the head, its empty line included; what follows is RTSP.
    qsizetype headLength = 0;
    // Each WWW-Authenticate header's value, in order: the challenges of a 401.
    QStringList wwwAuthenticate;

    bool operator==(const Answer &) const = default;
};

// Reads the head at the start of `received`: "HTTP/1.x NNN reason", then
// "Name: value" lines, each ending in CR LF or a bare LF, then an empty line.
Answer parseAnswer(QByteArrayView received);

} // namespace HttpTunnel
