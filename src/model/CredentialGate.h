#pragma once

#include "model/RetryTimer.h"

#include <QObject>
#include <QString>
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
// seconds). While the URL is typed: on the way to "192.168.1.20" it names
// "192.168.1.2" for a moment, and the stream reconnects on every pause, so the
// credentials go only to the host and port the URL named before the edit.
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

    // A keystroke changed the camera's URL; `before` is the URL it replaced.
    void urlTyped(const QUuid &id, const QString &before);
    // A keystroke changed the camera's user name or password; `before` is
    // what the camera had before this keystroke.
    void credentialsTyped(const QUuid &id, const Credentials &before);
    // The user is done with the field.
    void finishEditing();
    // Whether the camera's credentials may go to the URL's host now.
    bool allows(const QUuid &id, const QString &url) const;
    // The credentials from before the edit while the camera's user name or
    // password is being typed; absent otherwise.
    std::optional<Credentials> heldBack(const QUuid &id) const;

signals:
    // An edit ended: credentials held back may go to the URL as it stands.
    void editingFinished();

private:
    enum class Field { url, credentials };

    struct Editing {
        QUuid id;
        Field field;
        std::optional<QString> trustedEndpoint; // host and port before a URL edit
        Credentials credentials; // before a user name or password edit
    };

    // Ends an edit of another camera or field, and starts one unless it runs.
    bool begin(const QUuid &id, Field field);

    std::unique_ptr<RetryTimer> typingPause;
    std::optional<Editing> editing;
};
