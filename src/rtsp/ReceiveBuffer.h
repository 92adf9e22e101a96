#pragma once

#include "rtsp/MessageParser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>
#include <variant>

// The camera's byte stream: interleaved frames and RTSP messages share one TCP
// connection. Received bytes are appended; next() cuts out one item at a time.
class ReceiveBuffer {
public:
    struct Frame {
        quint8 channel;
        QByteArrayView payload; // valid until the next append() or compact()
    };
    struct Message {
        std::optional<RTSPResponse> response; // absent for a request from the camera
        LineEndings lineEndings;
    };
    struct Malformed {
        // For the log: where in the connection's stream the message starts and
        // what broke, as `at byte 4711: header line 3 "...": why`.
        QString reason;
    };
    // The CR that ended the last message's header block was a bare CR: the
    // byte after it, come later, is no LF.
    struct LateBareCR { };
    using Item = std::variant<Frame, Message, Malformed, LateBareCR>;

    void append(QByteArrayView bytes) { buffer.append(bytes); }

    // The next complete frame or message from readOffset on, skipping bytes that
    // start neither. Absent when more bytes are needed. After Malformed the
    // stream cannot be read any further.
    std::optional<Item> next();

    // Drops consumed bytes once they make up at least half of the buffer, so each
    // byte moves a bounded number of times.
    void compact();

    qsizetype size() const { return buffer.size(); }
    qsizetype consumed() const { return readOffset; }

private:
    std::optional<Item> frameAtReadOffset();
    std::optional<Item> messageAtReadOffset();

    QByteArray buffer;
    qsizetype readOffset = 0;
    // Bytes compact() has dropped since the connection's first byte.
    qint64 droppedBytes = 0;
    // Size of the message at readOffset while its body is still arriving, 0 when
    // unknown: it is parsed again only once all of it is here, so a body that
    // trickles in does not cost a parse of its header block per receive.
    qsizetype awaitedMessageLength = 0;
    // The last message ended at a CR with the buffer: an LF that follows
    // belongs to it.
    bool openCR = false;
    // How far the search for the end of that message's header block got, so
    // a header block that trickles in is not searched from its start again.
    qsizetype searchedMessageLength = 0;
};
