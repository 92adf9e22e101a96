#include "model/CredentialGate.h"

#include "rtsp/RTSPEndpoint.h"

namespace {

// Host and port the client would connect to; absent for a URL it cannot use.
std::optional<QString> endpointOf(const QString &url)
{
    const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(QUrl(url.trimmed()), std::nullopt, std::nullopt);
    if (!endpoint)
        return std::nullopt;
    return endpoint->host.toLower() + u':' + QString::number(endpoint->port);
}

} // namespace

CredentialGate::CredentialGate(std::unique_ptr<RetryTimer> typingPause, QObject *parent)
    : QObject(parent), typingPause(std::move(typingPause))
{
}

void CredentialGate::urlTyped(const QUuid &id, const QString &before)
{
    if (begin(id, Field::url))
        editing->trustedEndpoint = endpointOf(before);
}

void CredentialGate::credentialsTyped(const QUuid &id, const Credentials &before)
{
    if (begin(id, Field::credentials))
        editing->credentials = before;
}

bool CredentialGate::begin(const QUuid &id, Field field)
{
    if (editing && (editing->id != id || editing->field != field))
        finishEditing();
    const bool starts = !editing;
    if (starts)
        editing = Editing{ id, field, std::nullopt, Credentials() };
    typingPause->start(typingPauseMs, [this] { finishEditing(); });
    return starts;
}

void CredentialGate::finishEditing()
{
    typingPause->cancel();
    if (!editing)
        return;
    editing.reset();
    emit editingFinished();
}

bool CredentialGate::allows(const QUuid &id, const QString &url) const
{
    if (!editing || editing->id != id || editing->field != Field::url)
        return true;
    const std::optional<QString> endpoint = endpointOf(url);
    return endpoint && endpoint == editing->trustedEndpoint;
}

std::optional<Credentials> CredentialGate::heldBack(const QUuid &id) const
{
    if (!editing || editing->id != id || editing->field != Field::credentials)
        return std::nullopt;
    return editing->credentials;
}
