#pragma once

#include "model/RetryTimer.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// Keeps a camera's user name and password from a host that is only half typed:
// on the way to "192.168.1.20" the URL names "192.168.1.2" for a moment, and
// the stream reconnects on every pause. While a camera's URL is being edited,
// its credentials go only to the host and port the URL named before the edit;
// the typed one gets them once the edit is over (the field loses the focus,
// Enter, or no typing for two seconds). GUI thread only.
class CredentialGate : public QObject {
    Q_OBJECT

public:
    static constexpr int typingPauseMs = 2000;

    // The timer stands in for the typing pause; tests pass their own.
    explicit CredentialGate(std::unique_ptr<RetryTimer> typingPause = std::make_unique<QtRetryTimer>(),
                            QObject *parent = nullptr);

    // A keystroke changed the camera's URL; `before` is the URL it replaced.
    void urlTyped(const QUuid &id, const QString &before);
    // The user is done with the URL field.
    void finishEditing();
    // Whether the camera's credentials may go to the URL's host now.
    bool allows(const QUuid &id, const QString &url) const;

signals:
    // An edit ended: credentials held back may go to the URL as it stands.
    void editingFinished();

private:
    struct Editing {
        QUuid id;
        std::optional<QString> trustedEndpoint; // host and port before the edit
    };

    std::unique_ptr<RetryTimer> typingPause;
    std::optional<Editing> editing;
};
