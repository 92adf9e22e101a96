#pragma once

#include <QString>
#include <optional>

// What a SETUP answer tells about the session: its identifier and timeout from
// "Session", the interleaved channel from "Transport".
struct SessionHeader {
    std::optional<QString> identifier;
    std::optional<double> timeout; // seconds; 60 when the camera's value is not a number
};

SessionHeader parseSessionHeader(const QString &value);

// The channel after the first "interleaved=": 0 when it is empty or above 255,
// absent when the text has no "interleaved=".
std::optional<quint8> interleavedChannel(const QString &transport);
