#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// What a camera URL and the configured credentials tell the client: where to
// connect, which URL the requests name, and who to log in as.
struct RTSPEndpoint {
    QString host;
    quint16 port = 554; // 322 for rtsps://, 80 for rtsph://
    bool tls = false; // rtsps://: the same session over TLS
    // rtsph://: the same session through an HTTP tunnel whose GET and POST name this path.
    std::optional<QString> httpTunnelPath;
    // Without user name and password, path "/" at least; rtsp:// with the port for rtsph://.
    QString requestURL;
    std::optional<QString> username;
    std::optional<QString> password;
    // SHA-256 digest of the certificate the user trusted for this camera.
    std::optional<QByteArray> trustedCertificate;

    // Absent when the URL is not a usable rtsp://, rtsps:// or rtsph:// URL. A non-empty username
    // argument wins over the URL's credentials, password argument included.
    static std::optional<RTSPEndpoint> fromURL(const QUrl &url, const std::optional<QString> &username,
                                               const std::optional<QString> &password);
};
