#pragma once

#include "rtsp/RTSPResponse.h"

#include <QByteArrayView>
#include <optional>

// Result of reading one RTSP message out of the receive buffer.
struct MessageParse {
    enum class Outcome {
        incomplete, // wait for more bytes, nothing consumed
        complete,
        malformed, // the camera broke the framing; the attempt must end
    };
    Outcome outcome = Outcome::incomplete;
    // Bytes from the start of the message to the end of its body; also known
    // while incomplete once the header block has ended, else 0.
    qsizetype length = 0;
    std::optional<RTSPResponse> response; // absent for a request from the camera
};

namespace MessageLimits {
// A header block may not run longer than this without its empty line.
constexpr qsizetype maxHeaderBlock = 65536;
// Bodies are SDP text; anything larger is not a camera talking RTSP.
constexpr qint64 maxContentLength = 1024 * 1024;
}

// Parses the message that starts at `start` in `buffer`.
MessageParse parseMessage(QByteArrayView buffer, qsizetype start);
