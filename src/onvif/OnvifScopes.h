#pragma once

#include <QString>
#include <QStringList>

// What a camera says about itself in its ONVIF scopes
// (onvif://www.onvif.org/name/..., /hardware/...), percent-decoded.
struct OnvifScopes {
    QString name;
    QString hardware;

    // The first scope of each kind wins; others are ignored.
    static OnvifScopes read(const QStringList &scopes);
};
