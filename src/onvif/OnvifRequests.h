#pragma once

#include "onvif/UsernameToken.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The SOAP 1.2 requests Tovlane sends to a camera's device and media services.
namespace OnvifRequests {

enum class Call {
    systemDateAndTime, // unauthenticated: the camera's clock comes first
    capabilities,
    services,
    scopes,
    profiles,
    streamUri,
};

// The call's name as the log shows it, e.g. "GetProfiles".
QString name(Call call);
// The SOAP action, for the Content-Type header.
QString action(Call call);
// The whole envelope; the token, when there is one, goes into a WS-Security header.
// profileToken is used by streamUri only.
QByteArray envelope(Call call, const std::optional<UsernameToken> &token, const QString &profileToken = {});

} // namespace OnvifRequests
