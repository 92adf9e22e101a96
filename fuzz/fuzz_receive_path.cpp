// What the camera sends over the RTSP connection, cut into receives by the
// input: a sequence of 16-bit big-endian lengths, each followed by the bytes of
// one receive. Responses, interleaved frames and garbage all arrive while the
// handshake's requests wait for their answers.
//
// The bytes go through a client on a stand-in connection, and through a bare
// receive buffer twice: as received, and in one piece. Where neither run ends
// malformed both must cut out the same frames and messages; a run cut into
// receives may end malformed earlier (a header block still open when its limit
// is reached), but never cuts out anything the whole-input run does not.
//
// Every response of the whole input, written again with bare LF and with bare
// CR line endings, must read back as the same response.

#include "FuzzSupport.h"
#include "rtsp/MessageParser.h"
#include "rtsp/RTSPClient.h"
#include "rtsp/RTSPEndpoint.h"
#include "rtsp/ReceiveBuffer.h"
#include "support/FakeConnection.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

constexpr qint64 millisecondsPerReceive = 1000;

struct Scan {
    QByteArrayList items;
    QList<RTSPResponse> responses;
    bool malformed = false;
};

QByteArray describe(const ReceiveBuffer::Item &item)
{
    if (const auto *frame = std::get_if<ReceiveBuffer::Frame>(&item))
        return "frame " + QByteArray::number(frame->channel) + ' ' + frame->payload.toByteArray();
    const auto &message = std::get<ReceiveBuffer::Message>(item);
    if (!message.response)
        return "request";
    const RTSPResponse &response = *message.response;
    QByteArray text = "response " + QByteArray::number(response.status) + ' ' + response.reason.toUtf8() + '\n';
    for (const RTSPHeader &header : response.headers)
        text += header.name.toUtf8() + ':' + header.value.toUtf8() + '\n';
    return text + response.body;
}

Scan scan(const QList<QByteArrayView> &receives)
{
    ReceiveBuffer buffer;
    Scan result;
    for (QByteArrayView bytes : receives) {
        buffer.append(bytes);
        while (const std::optional<ReceiveBuffer::Item> item = buffer.next()) {
            // Known only once the next receive came; the whole input tells it with its message.
            if (std::holds_alternative<ReceiveBuffer::LateBareCR>(*item))
                continue;
            if (std::holds_alternative<ReceiveBuffer::Malformed>(*item)) {
                result.malformed = true;
                return result;
            }
            result.items.append(describe(*item));
            const auto *message = std::get_if<ReceiveBuffer::Message>(&*item);
            if (message && message->response)
                result.responses.append(*message->response);
        }
        buffer.compact();
    }
    return result;
}

QByteArray written(const RTSPResponse &response, const QByteArray &lineEnding)
{
    QByteArray text = "RTSP/1.0 " + QByteArray::number(response.status) + ' ' + response.reason.toUtf8();
    for (const RTSPHeader &header : response.headers)
        text += lineEnding + header.name.toUtf8() + ": " + header.value.toUtf8();
    return text + lineEnding + lineEnding + response.body;
}

void checkLineEndingsReadAlike(const QList<RTSPResponse> &responses)
{
    for (const RTSPResponse &response : responses) {
        for (const QByteArray &lineEnding : { QByteArray("\n"), QByteArray("\r") }) {
            // After a bare CR, an LF belongs to the line ending: such a body cannot be written so.
            if (lineEnding == "\r" && response.body.startsWith('\n'))
                continue;
            const QByteArray text = written(response, lineEnding);
            const MessageParse parse = parseMessage(text, 0);
            require(parse.outcome == MessageParse::Outcome::complete && parse.length == text.size(),
                    "a response written with bare line endings is read whole");
            const RTSPResponse &read = *parse.response;
            require(read.status == response.status && read.reason == response.reason && read.headers == response.headers
                        && read.body == response.body,
                    "a response reads the same with any line ending");
            require(lineEnding == "\n" ? parse.lineEndings.bareLF : parse.lineEndings.bareCR,
                    "bare line endings are reported");
        }
    }
}

void checkScanIgnoresReceiveBoundaries(const QList<QByteArrayView> &receives)
{
    QByteArray whole;
    for (QByteArrayView bytes : receives)
        whole.append(bytes);
    const Scan piecewise = scan(receives);
    const Scan atOnce = scan({ whole });
    require(piecewise.items.size() <= atOnce.items.size()
                && std::equal(piecewise.items.cbegin(), piecewise.items.cend(), atOnce.items.cbegin()),
            "items cut out across receives are those of the whole input");
    if (!piecewise.malformed)
        require(!atOnce.malformed && piecewise.items.size() == atOnce.items.size(),
                "without a malformed message, receive boundaries change nothing");
    checkLineEndingsReadAlike(atOnce.responses);
}

void playCamera(const QList<QByteArrayView> &receives)
{
    auto connection = std::make_shared<FakeConnection>();
    qint64 now = 0;
    RTSPClient::Environment environment;
    environment.makeConnection = [connection](const ConnectionTarget &) { return connection; };
    environment.now = [&now] { return now; };
    const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(
        QUrl(QStringLiteral("rtsp://camera.test:8554/stream")), QStringLiteral("admin"), QStringLiteral("secret"));
    RTSPClient client(*endpoint, environment);
    client.onAccessUnit = [](const AccessUnit &unit) {
        for (const QByteArray &nalu : unit.nalus)
            require(!nalu.isEmpty(), "access units hold no empty NAL unit");
    };
    client.start();
    QCoreApplication::processEvents();
    connection->becomeReady();
    for (QByteArrayView bytes : receives) {
        if (!connection->receiveCompletion)
            return;
        connection->deliver(bytes.toByteArray());
        // Time passes between receives, so keep-alives join the waiting requests.
        now += millisecondsPerReceive;
        client.tick();
    }
    if (connection->receiveCompletion)
        connection->deliver({}, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    silenceTrace();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArrayView> receives = lengthPrefixedPieces(fuzzBytes(data, size));
    checkScanIgnoresReceiveBoundaries(receives);
    playCamera(receives);
    return 0;
}
