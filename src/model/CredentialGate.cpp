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
    if (editing && editing->id != id)
        finishEditing();
    if (!editing)
        editing = Editing{ id, endpointOf(before) };
    typingPause->start(typingPauseMs, [this] { finishEditing(); });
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
    if (!editing || editing->id != id)
        return true;
    const std::optional<QString> endpoint = endpointOf(url);
    return endpoint && endpoint == editing->trustedEndpoint;
}
