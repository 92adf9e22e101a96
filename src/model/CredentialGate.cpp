/*
 * Tracks at most one edit at a time. Each keystroke goes through begin, which opens an edit or
 * carries on the running one; only the opening keystroke records the earlier endpoints or
 * credentials. allows and heldBack answer from that record until finishEditing drops it.
 */
#include "model/CredentialGate.h"

#include "rtsp/RTSPEndpoint.h"

namespace {

// Host and port the client would connect to; absent for a URL it cannot use.
std::optional<QString> endpointOf(const QString &url)
{
    const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(QUrl(url.trimmed()), std::nullopt, std::nullopt);
    if (!endpoint)
        return std::nullopt;
    // Lower case, so that retyping the host in other letters still matches the recorded endpoint.
    return endpoint->host.toLower() + u':' + QString::number(endpoint->port);
}

} // namespace

CredentialGate::CredentialGate(std::unique_ptr<RetryTimer> typingPause, QObject *parent)
    : QObject(parent), typingPause(std::move(typingPause))
{
}

void CredentialGate::urlTyped(const QUuid &id, const QString &before, const QString &substream)
{
    // On later keystrokes `before` is itself half typed, so its endpoint must not be added.
    if (begin(id, Field::url))
        trustEndpointsOf({ before, substream });
}

void CredentialGate::substreamTyped(const QUuid &id, const QString &before, const QString &url)
{
    if (begin(id, Field::substream))
        trustEndpointsOf({ url, before });
}

// The URL left alone keeps its credentials while the other one is typed.
void CredentialGate::trustEndpointsOf(const QStringList &urls)
{
    for (const QString &url : urls) {
        if (const std::optional<QString> endpoint = endpointOf(url))
            editing->trustedEndpoints.append(*endpoint);
    }
}

void CredentialGate::credentialsTyped(const QUuid &id, const Credentials &before)
{
    if (begin(id, Field::credentials))
        editing->credentials = before;
}

bool CredentialGate::begin(const QUuid &id, Field field)
{
    // Ending the other edit empties `editing`, so this keystroke counts as the start of a new one.
    if (editing && (editing->id != id || editing->field != field))
        finishEditing();
    const bool starts = !editing;
    if (starts)
        editing = Editing{ id, field, QStringList(), Credentials() };
    typingPause->start(typingPauseMs, [this] { finishEditing(); });
    return starts;
}

void CredentialGate::finishEditing()
{
    typingPause->cancel();
    if (!editing)
        return;
    // Cleared before the signal, so a slot that asks allows or heldBack no longer finds this edit.
    editing.reset();
    emit editingFinished();
}

bool CredentialGate::allows(const QUuid &id, const QString &url) const
{
    if (!editing || editing->id != id || editing->field == Field::credentials)
        return true;
    const std::optional<QString> endpoint = endpointOf(url);
    return endpoint && editing->trustedEndpoints.contains(*endpoint);
}

std::optional<Credentials> CredentialGate::heldBack(const QUuid &id) const
{
    if (!editing || editing->id != id || editing->field != Field::credentials)
        return std::nullopt;
    return editing->credentials;
}
