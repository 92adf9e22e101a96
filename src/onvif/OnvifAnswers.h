#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What Tovlane reads from the SOAP answers of a camera's device and media
// services. Text in, values out; anything missing or malformed is absent.
namespace OnvifAnswers {

struct Fault {
    QString code; // e.g. "s:Sender"
    QStringList subcodes; // outermost first, e.g. "ter:NotAuthorized"
    QString reason;

    // The camera refused the user name or password (or its digest or time).
    bool refusesCredentials() const;
};

struct Profile {
    QString token;
    QString name;
    QString encoding; // e.g. "H264", empty when the profile has no video encoder
    int width = 0;
    int height = 0;
};

// A SOAP Fault, wherever in the Body it stands.
std::optional<Fault> fault(QStringView answer);
// GetSystemDateAndTime: the camera's UTC date and time.
std::optional<QDateTime> systemDateAndTime(QStringView answer);
// GetCapabilities: the address of one service, by its element ("Media", "Events").
std::optional<QString> addressFromCapabilities(QStringView answer, QStringView service);
// GetServices: the address of the service of that namespace.
std::optional<QString> addressFromServices(QStringView answer, QStringView serviceNamespace);
// GetCapabilities: the media service address.
std::optional<QString> mediaAddressFromCapabilities(QStringView answer);
// GetServices: the address of the media service (ver10).
std::optional<QString> mediaAddressFromServices(QStringView answer);
// GetScopes: the scope URIs.
QStringList scopes(QStringView answer);
// GetProfiles: the media profiles in order; empty when none or unreadable.
QList<Profile> profiles(QStringView answer);
// GetStreamUri: the stream URL.
std::optional<QString> streamUri(QStringView answer);

} // namespace OnvifAnswers
