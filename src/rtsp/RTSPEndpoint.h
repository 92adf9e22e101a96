#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What a camera URL and the configured credentials tell the client: where to
// connect, which URL the requests name, and who to log in as.
struct RTSPEndpoint {
    QString host;
    quint16 port = 554;
    QString requestURL; // without user name and password, path "/" at least
    std::optional<QString> username;
    std::optional<QString> password;

    // Absent when the URL is not a usable rtsp:// URL. A non-empty username
    // argument wins over the URL's credentials, password argument included.
    static std::optional<RTSPEndpoint> fromURL(const QUrl &url,
                                               const std::optional<QString> &username,
                                               const std::optional<QString> &password);
};
