#pragma once

#include <QString>

// What to play: the camera URL as configured (trimmed only when connecting),
// the credentials and, for rtsps://, the SHA-256 fingerprint of the
// certificate the user trusted for this camera; compared field by field.
struct StreamConfig {
    QString url;
    QString username;
    QString password;
    QString trustedCertificate = QString(); // empty when none

    bool operator==(const StreamConfig &) const = default;
};
