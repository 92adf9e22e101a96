#pragma once

#include "base/RetryTimer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

// A camera's user name and password as the stream gets them.
struct Credentials {
    QString username;
    QString password;

    bool operator==(const Credentials &) const = default;
};

// Holds a camera's credentials back while the user is still typing, until
// the edit is over (the field loses the focus, Enter, or no typing for two
// seconds). While the URL or the sub-stream URL is typed: on the way to
// "192.168.1.20" it names "192.168.1.2" for a moment, and the stream
// reconnects on every pause, so the credentials go only to the hosts and
// ports the camera's two URLs named before the edit.
// While the user name or password is typed, the stream keeps the ones from
// before the edit: each half-typed one would be a refused login, and a camera
// locks an account after a few. GUI thread only.
class CredentialGate : public QObject {
    Q_OBJECT

public:
    static constexpr int typingPauseMs = 2000;

    // The timer stands in for the typing pause; tests pass their own.
    explicit CredentialGate(std::unique_ptr<RetryTimer> typingPause = std::make_unique<QtRetryTimer>(),
                            QObject *parent = nullptr);

    // A keystroke changed the camera's URL; `before` is the URL it replaced,
    // `substream` the camera's sub-stream URL.
    void urlTyped(const QUuid &id, const QString &before, const QString &substream = QString());
    // A keystroke changed the camera's sub-stream URL; `before` is the one it
    // replaced, `url` the camera's URL.
    void substreamTyped(const QUuid &id, const QString &before, const QString &url);
    // A keystroke changed the camera's user name or password; `before` is
    // what the camera had before this keystroke.
    void credentialsTyped(const QUuid &id, const Credentials &before);
    // The user is done with the field.
    void finishEditing();
    // Whether the camera's credentials may go to the host of the URL (the
    // camera's URL or its sub-stream URL) now.
    bool allows(const QUuid &id, const QString &url) const;
    // The credentials from before the edit while the camera's user name or
    // password is being typed; absent otherwise.
    std::optional<Credentials> heldBack(const QUuid &id) const;

signals:
    // An edit ended: credentials held back may go to the URL as it stands.
    void editingFinished();

private:
    enum class Field { url, substream, credentials };

    struct Editing {
        QUuid id;
        Field field;
        QStringList trustedEndpoints; // hosts and ports of both URLs before a URL edit
        Credentials credentials; // before a user name or password edit
    };

    // Ends an edit of another camera or field, and starts one unless it runs.
    bool begin(const QUuid &id, Field field);
    void trustEndpointsOf(const QStringList &urls);

    std::unique_ptr<RetryTimer> typingPause;
    std::optional<Editing> editing;
};
