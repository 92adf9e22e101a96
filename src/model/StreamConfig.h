#pragma once

#include <QString>

// What to play: the camera URL as configured (trimmed only when connecting)
// and the credentials, compared field by field.
struct StreamConfig {
    QString url;
    QString username;
    QString password;

    bool operator==(const StreamConfig &) const = default;
};
