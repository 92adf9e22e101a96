/*
 * Cuts the incoming byte stream into interleaved frames and RTSP messages. next() looks at the
 * byte at readOffset: a dollar sign starts a frame, a capital letter a message, and other bytes
 * are skipped. An unfinished item leaves readOffset alone and yields nothing, so the caller
 * appends more bytes and asks again. compact() may run only when no frame is still in use.
 */
#include "rtsp/ReceiveBuffer.h"

namespace {
constexpr char frameMarker = '$';
constexpr qsizetype frameHeaderSize = 4;

bool isCapitalLetter(char byte)
{
    return byte >= 'A' && byte <= 'Z';
}
} // namespace

std::optional<ReceiveBuffer::Item> ReceiveBuffer::next()
{
    // The last message ended in a CR whose LF may still be coming. An LF is swallowed; another
    // byte stays for the next call.
    if (openCR && readOffset < buffer.size()) {
        openCR = false;
        if (buffer.at(readOffset) != '\n')
            return LateBareCR{};
        ++readOffset;
    }
    while (readOffset < buffer.size()) {
        const char byte = buffer.at(readOffset);
        if (byte == frameMarker)
            return frameAtReadOffset();
        if (isCapitalLetter(byte))
            return messageAtReadOffset();
        ++readOffset;
    }
    return std::nullopt;
}

std::optional<ReceiveBuffer::Item> ReceiveBuffer::frameAtReadOffset()
{
    const qsizetype available = buffer.size() - readOffset;
    if (available < frameHeaderSize)
        return std::nullopt;
    const auto *header = reinterpret_cast<const uchar *>(buffer.constData() + readOffset);
    // High byte first: 0x01 0x2C means 300 payload bytes, 304 with the header.
    const qsizetype payloadLength = (qsizetype(header[2]) << 8) | header[3];
    if (available < frameHeaderSize + payloadLength)
        return std::nullopt;
    Frame frame{ header[1], QByteArrayView(buffer).sliced(readOffset + frameHeaderSize, payloadLength) };
    readOffset += frameHeaderSize + payloadLength;
    return frame;
}

std::optional<ReceiveBuffer::Item> ReceiveBuffer::messageAtReadOffset()
{
    // Spares a new parse until the length that parseMessage() last asked for has arrived.
    if (buffer.size() - readOffset < awaitedMessageLength)
        return std::nullopt;
    MessageParse parse = parseMessage(buffer, readOffset, searchedMessageLength);
    switch (parse.outcome) {
    case MessageParse::Outcome::incomplete:
        awaitedMessageLength = parse.length;
        searchedMessageLength = parse.searchedLength;
        return std::nullopt;
    case MessageParse::Outcome::malformed:
        return Malformed{ QStringLiteral("at byte %1: ").arg(droppedBytes + readOffset) + parse.problem };
    case MessageParse::Outcome::complete:
        awaitedMessageLength = 0;
        searchedMessageLength = 0;
        readOffset += parse.length;
        openCR = parse.endsInOpenCR;
        return Message{ std::move(parse.response), parse.lineEndings };
    }
    Q_UNREACHABLE();
}

void ReceiveBuffer::compact()
{
    // Waits until half is used up, so small reads do not move the rest each time: with 1000 bytes
    // held, 499 used ones stay and 500 are removed.
    if (readOffset > 0 && readOffset >= buffer.size() / 2) {
        buffer.remove(0, readOffset);
        droppedBytes += readOffset;
        readOffset = 0;
    }
}
