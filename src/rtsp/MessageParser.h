#pragma once

#include "rtsp/RTSPResponse.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// Which line endings other than CR LF a message used. RTSP 1.0 allows a bare
// LF or a bare CR, and some cameras use them.
struct LineEndings {
    bool bareLF = false;
    bool bareCR = false;
    bool operator==(const LineEndings &) const = default;
};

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
    // While the header block has not ended: bytes from the start of the
    // message to the start of its last, unfinished line. A later parse of the
    // same message may resume its search there.
    qsizetype searchedLength = 0;
    LineEndings lineEndings;
    // Complete, with no body, at an empty line that is a CR ending the buffer:
    // whether it was a bare CR shows only with the next byte.
    bool endsInOpenCR = false;
    std::optional<RTSPResponse> response; // absent for a request from the camera
    // While malformed: what broke, for the log, as `header line 3 "...": why`.
    // Lines count from the start line, line 1; their text is quoted by LogText.
    QString problem;
};

namespace MessageLimits {
// A header block may not run longer than this without its empty line.
constexpr qsizetype maxHeaderBlock = 65536;
// Bodies are SDP text; anything larger is not a camera talking RTSP.
constexpr qint64 maxContentLength = 1024 * 1024;
} // namespace MessageLimits

// Parses the message that starts at `start` in `buffer`. Lines end in CR LF, a
// bare LF or a bare CR; the header block ends at the first empty line.
// `resumeFrom`, a searchedLength of an earlier parse of this message, skips
// the lines that parse has already looked at.
MessageParse parseMessage(QByteArrayView buffer, qsizetype start, qsizetype resumeFrom = 0);
