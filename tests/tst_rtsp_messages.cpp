// Wire format: request bytes, message parsing and the scan of the interleaved stream.

#include "rtsp/MessageParser.h"
#include "rtsp/ReceiveBuffer.h"
#include "rtsp/RequestText.h"

#include <QTest>

using Outcome = MessageParse::Outcome;

namespace {

QByteArray frame(quint8 channel, const QByteArray &payload)
{
    QByteArray bytes("$");
    bytes.append(char(channel));
    bytes.append(char(payload.size() >> 8));
    bytes.append(char(payload.size() & 0xff));
    return bytes + payload;
}

// Describes each item of a scan in a compact text, for tables.
QStringList scanAll(ReceiveBuffer &buffer)
{
    QStringList items;
    while (std::optional<ReceiveBuffer::Item> item = buffer.next()) {
        if (const auto *f = std::get_if<ReceiveBuffer::Frame>(&*item)) {
            items << QStringLiteral("frame %1 %2")
                         .arg(f->channel)
                         .arg(QString::fromLatin1(f->payload.toByteArray().toHex()));
        } else if (const auto *m = std::get_if<ReceiveBuffer::Message>(&*item)) {
            items << (m->response ? QStringLiteral("response %1").arg(m->response->status) : QStringLiteral("request"));
        } else if (std::holds_alternative<ReceiveBuffer::LateBareCR>(*item)) {
            items << QStringLiteral("late bare CR");
        } else {
            items << QStringLiteral("malformed");
            break;
        }
    }
    return items;
}

// The reason of the first malformed item, empty when there is none.
QString malformedReason(ReceiveBuffer &buffer)
{
    while (std::optional<ReceiveBuffer::Item> item = buffer.next()) {
        if (const auto *malformed = std::get_if<ReceiveBuffer::Malformed>(&*item))
            return malformed->reason;
    }
    return {};
}

// A header block past its limit whose last line, still open, starts with `openLine`.
QByteArray endlessHeader(const QByteArray &openLine)
{
    const QByteArray start = "RTSP/1.0 200 OK\r\n" + openLine;
    return start + QByteArray(MessageLimits::maxHeaderBlock + 1 - start.size(), 'a');
}

} // namespace

class TestRTSPMessages : public QObject {
    Q_OBJECT
private slots:
    void requestText_data();
    void requestText();
    void parsesResponseFields_data();
    void parsesResponseFields();
    void headerLookupIgnoresCase();
    void lineEndings_data();
    void lineEndings();
    void waitsForEveryByteOfASplitResponse_data();
    void waitsForEveryByteOfASplitResponse();
    void bodyArrivingByteByByte();
    void requestFromCameraIsConsumed();
    void headerBlockLimit_data();
    void headerBlockLimit();
    void contentLengthBounds_data();
    void contentLengthBounds();
    void malformedSaysWhereAndWhy_data();
    void malformedSaysWhereAndWhy();
    void streamOffsetCountsCompactedBytes();
    void scan_data();
    void scan();
    void framesSplitAcrossReceives();
    void compactsOnlyPastHalf();
};

void TestRTSPMessages::requestText_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("cseq");
    QTest::addColumn<std::optional<QString>>("authorization");
    QTest::addColumn<std::optional<QString>>("session");
    QTest::addColumn<HeaderList>("headers");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain OPTIONS") << "OPTIONS" << 1 << std::optional<QString>() << std::optional<QString>()
                                   << HeaderList()
                                   << QByteArray(
                                          "OPTIONS rtsp://cam/ RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Tovlane/1.0\r\n\r\n");
    QTest::newRow("DESCRIBE with its header")
        << "DESCRIBE" << 2 << std::optional<QString>() << std::optional<QString>()
        << HeaderList{ { "Accept", "application/sdp" } }
        << QByteArray("DESCRIBE rtsp://cam/ RTSP/1.0\r\nCSeq: 2\r\nUser-Agent: Tovlane/1.0\r\n"
                      "Accept: application/sdp\r\n\r\n");
    QTest::newRow("authorization, then session, then extra headers")
        << "PLAY" << 12 << std::optional<QString>("Basic YTpi") << std::optional<QString>("ABC123")
        << HeaderList{ { "Range", "npt=0.000-" } }
        << QByteArray("PLAY rtsp://cam/ RTSP/1.0\r\nCSeq: 12\r\nUser-Agent: Tovlane/1.0\r\n"
                      "Authorization: Basic YTpi\r\nSession: ABC123\r\nRange: npt=0.000-\r\n\r\n");
}

void TestRTSPMessages::requestText()
{
    QFETCH(QString, method);
    QFETCH(int, cseq);
    QFETCH(std::optional<QString>, authorization);
    QFETCH(std::optional<QString>, session);
    QFETCH(HeaderList, headers);
    QFETCH(QByteArray, expected);
    QCOMPARE(::requestText(method, QStringLiteral("rtsp://cam/"), cseq, authorization, session, headers), expected);
}

void TestRTSPMessages::parsesResponseFields_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("reason with inner spaces") << QByteArray("RTSP/1.0 454 Session Not  Found\r\nCSeq: 3\r\n\r\n") << 454
                                              << "Session Not  Found" << QByteArray();
    QTest::newRow("version only") << QByteArray("RTSP/1.0\r\n\r\n") << 0 << "" << QByteArray();
    QTest::newRow("unreadable code") << QByteArray("RTSP/1.0 2x0 OK\r\n\r\n") << 0 << "OK" << QByteArray();
    QTest::newRow("repeated spaces in the status line")
        << QByteArray("RTSP/1.0  200  OK\r\n\r\n") << 200 << " OK" << QByteArray();
    QTest::newRow("content-length in any case")
        << QByteArray("RTSP/1.0 200 OK\r\nCONTENT-length: 4\r\n\r\nv=0\nNEXT") << 200 << "OK" << QByteArray("v=0\n");
    QTest::newRow("unreadable content-length counts as 0")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: ten\r\n\r\nv=0") << 200 << "OK" << QByteArray();
    QTest::newRow("invalid UTF-8 replaced, never an error")
        << QByteArray("RTSP/1.0 200 \xff\xfeOK\r\n\r\n") << 200 << QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbdOK")
        << QByteArray();
}

void TestRTSPMessages::parsesResponseFields()
{
    QFETCH(QByteArray, message);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QByteArray, body);

    const MessageParse parse = parseMessage(message, 0);
    QCOMPARE(parse.outcome, Outcome::complete);
    QVERIFY(parse.response);
    QCOMPARE(parse.response->status, status);
    QCOMPARE(parse.response->reason, reason);
    QCOMPARE(parse.response->body, body);
    QCOMPARE(parse.length, message.indexOf("\r\n\r\n") + 4 + body.size());
}

void TestRTSPMessages::headerLookupIgnoresCase()
{
    const QByteArray message = "RTSP/1.0 401 Unauthorized\r\ncseq: 7\r\nContent-Base: rtsp://10.0.0.2:554/live/\r\n"
                               "WWW-Authenticate: Digest realm=\"x\"\r\nno colon here\r\n"
                               "www-authenticate:  Basic realm=\"x\"\t\r\n\r\n";
    const MessageParse parse = parseMessage(message, 0);
    QVERIFY(parse.response);
    const RTSPResponse &r = *parse.response;
    QCOMPARE(r.headers.size(), 4);
    QCOMPARE(r.header("CSeq"), std::optional<QString>("7"));
    QCOMPARE(r.header("content-base"), std::optional<QString>("rtsp://10.0.0.2:554/live/"));
    QCOMPARE(r.allHeaders("WWW-Authenticate"), QStringList({ "Digest realm=\"x\"", "Basic realm=\"x\"" }));
    QCOMPARE(r.header("WWW-Authenticate"), std::optional<QString>("Digest realm=\"x\""));
    QCOMPARE(r.header("Session"), std::nullopt);
    QVERIFY(r.allHeaders("Session").isEmpty());
}

void TestRTSPMessages::lineEndings_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<qsizetype>("bodyStart");
    QTest::addColumn<bool>("bareLF");
    QTest::addColumn<bool>("bareCR");

    const auto add = [](const char *name, const QByteArray &head, bool bareLF, bool bareCR) {
        QTest::newRow(name) << head + "v=0\nNEXT" << head.size() << bareLF << bareCR;
    };
    add("CR LF", "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\r\n", false, false);
    add("bare LF", "RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: 4\n\n", true, false);
    add("bare CR", "RTSP/1.0 200 OK\rCSeq: 2\rContent-Length: 4\r\r", false, true);
    add("CR LF lines, a bare LF empty line", "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\n", true, false);
    add("bare LF lines, a CR LF empty line", "RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: 4\n\r\n", true, false);
    add("LF then CR is two line endings", "RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: 4\n\r", true, true);
    add("all three", "RTSP/1.0 200 OK\rCSeq: 2\nContent-Length: 4\r\n\r\n", true, true);
}

void TestRTSPMessages::lineEndings()
{
    QFETCH(QByteArray, message);
    QFETCH(qsizetype, bodyStart);
    const MessageParse parse = parseMessage(message, 0);
    QCOMPARE(parse.outcome, Outcome::complete);
    QVERIFY(parse.response);
    QCOMPARE(parse.response->status, 200);
    QCOMPARE(parse.response->reason, "OK");
    QCOMPARE(parse.response->headers, QList<RTSPHeader>({ { "CSeq", "2" }, { "Content-Length", "4" } }));
    QCOMPARE(parse.response->body, QByteArray("v=0\n"));
    QCOMPARE(parse.length, bodyStart + 4);
    QTEST(parse.lineEndings.bareLF, "bareLF");
    QTEST(parse.lineEndings.bareCR, "bareCR");
}

void TestRTSPMessages::waitsForEveryByteOfASplitResponse_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("CR LF") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nhello");
    QTest::newRow("bare LF") << QByteArray("RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: 5\n\nhello");
    QTest::newRow("bare CR") << QByteArray("RTSP/1.0 200 OK\rCSeq: 2\rContent-Length: 5\r\rhello");
    // A body starting with LF: a CR LF cut after its CR must not end the block there.
    QTest::newRow("CR LF, body starts with LF")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\n\nabcd");
}

void TestRTSPMessages::waitsForEveryByteOfASplitResponse()
{
    QFETCH(QByteArray, message);
    const QByteArray body = message.right(5);
    for (qsizetype cut = 1; cut < message.size(); ++cut) {
        ReceiveBuffer buffer;
        buffer.append(message.first(cut));
        QVERIFY2(!buffer.next(), qPrintable(QString::number(cut)));
        buffer.append(message.sliced(cut));
        std::optional<ReceiveBuffer::Item> item = buffer.next();
        QVERIFY(item);
        const auto *parsed = std::get_if<ReceiveBuffer::Message>(&*item);
        QVERIFY(parsed && parsed->response);
        QCOMPARE(parsed->response->status, 200);
        QCOMPARE(parsed->response->body, body);
        QCOMPARE(buffer.consumed(), message.size());
        QVERIFY(!buffer.next());
    }
}

// Scanned and compacted after every byte, as the client does after every
// receive: the waiting message moves to the front of the buffer meanwhile.
void TestRTSPMessages::bodyArrivingByteByByte()
{
    const QByteArray bytes = frame(0, "\x80\x60") + "RTSP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n"
        + QByteArray(3000, 'b') + "RTSP/1.0 204 No Content\r\n\r\n" + frame(1, "\x81")
        + "RTSP/1.0 200 OK\nCSeq: 5\nContent-Length: 2\n\n\r\n" + "RTSP/1.0 201 Created\rX: y\r\r" + frame(2, "\x82");
    ReceiveBuffer buffer;
    QStringList items;
    for (char byte : bytes) {
        buffer.append(QByteArrayView(&byte, 1));
        items += scanAll(buffer);
        buffer.compact();
    }
    QCOMPARE(items,
             QStringList({ "frame 0 8060", "response 200", "response 204", "frame 1 81", "response 200", "response 201",
                           // The 201's last CR was bare: the next byte shows it.
                           "late bare CR", "frame 2 82" }));
}

void TestRTSPMessages::requestFromCameraIsConsumed()
{
    ReceiveBuffer buffer;
    buffer.append("ANNOUNCE rtsp://cam/ RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 3\r\n\r\nabc"
                  "RTSP/1.0 200 OK\r\n\r\n");
    QCOMPARE(scanAll(buffer), QStringList({ "request", "response 200" }));
}

void TestRTSPMessages::headerBlockLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<Outcome>("outcome");
    QTest::newRow("65536 bytes wait") << 65536 << Outcome::incomplete;
    QTest::newRow("65537 bytes fail") << 65537 << Outcome::malformed;
}

void TestRTSPMessages::headerBlockLimit()
{
    QFETCH(int, size);
    QFETCH(Outcome, outcome);
    QByteArray bytes = "xxRTSP/1.0 200 OK\r\nX: ";
    bytes.append(QByteArray(size - (bytes.size() - 2), 'a'));
    QCOMPARE(parseMessage(bytes, 2).outcome, outcome);
}

void TestRTSPMessages::contentLengthBounds_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<qsizetype>("length");
    const QByteArray head = "RTSP/1.0 200 OK\r\nContent-Length: ";
    QTest::newRow("negative counts as 0") << QByteArray("-5") << Outcome::complete << head.size() + 6;
    QTest::newRow("1 MiB waits for its body, its size known")
        << QByteArray("1048576") << Outcome::incomplete << head.size() + 11 + 1048576;
    QTest::newRow("above 1 MiB is malformed") << QByteArray("1048577") << Outcome::malformed << qsizetype(0);
    QTest::newRow("beyond 64 bits is unreadable")
        << QByteArray("99999999999999999999") << Outcome::complete << head.size() + 24;
}

void TestRTSPMessages::contentLengthBounds()
{
    QFETCH(QByteArray, value);
    QFETCH(Outcome, outcome);
    QFETCH(qsizetype, length);
    const MessageParse parse = parseMessage("RTSP/1.0 200 OK\r\nContent-Length: " + value + "\r\n\r\nabc", 0);
    QCOMPARE(parse.outcome, outcome);
    QCOMPARE(parse.length, length);
}

void TestRTSPMessages::malformedSaysWhereAndWhy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    QTest::newRow("Content-Length over the limit, after a frame and an answer")
        << frame(0, "ab") + "RTSP/1.0 204 No Content\r\n\r\n\n"
            + "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 2000000\r\n\r\n"
        << R"(at byte 34: header line 3 "Content-Length: 2000000": Content-Length 2000000 is over the limit of 1048576)";
    // Lines without a colon hold no header but still count, in any line ending.
    QTest::newRow("line numbers count every line")
        << QByteArray("RTSP/1.0 200 OK\nno colon\rCSeq: 1\r\n\tcontent-length:  1048577\t\n\n")
        << R"(at byte 0: header line 4 "\x09content-length:  1048577\x09": )"
           R"(Content-Length 1048577 is over the limit of 1048576)";
    const QString noEnd = QStringLiteral(": no end of the header block within 65536 bytes");
    const QString cut = QStringLiteral("\"... (65520 bytes)");
    QTest::newRow("endless line: escaped, cut, its length given")
        << endlessHeader("X: \x1b[2J\"quoted\\\x7f\xe2\x80\xae")
        << R"(at byte 0: header line 2 "X: \x1b[2J\"quoted\\\x7f\xe2\x80\xae)" + QString(44, u'a') + cut + noEnd;
    QTest::newRow("an escape is not cut in half") << endlessHeader(QByteArray(79, 'b') + "\x01")
                                                  << "at byte 0: header line 2 \"" + QString(79, u'b') + cut + noEnd;
    QByteArray manyLines = "RTSP/1.0 200 OK\r\n";
    for (int i = 0; i < 4500; ++i)
        manyLines += "Y: b\r\nY: b\rY: b\n";
    const QByteArray open = "Z: " + QByteArray(77, 'c');
    QTest::newRow("many lines, the open one exactly as long as shown")
        << manyLines + open << "at byte 0: header line 13502 \"" + QString::fromLatin1(open) + "\"" + noEnd;
}

void TestRTSPMessages::malformedSaysWhereAndWhy()
{
    QFETCH(QByteArray, bytes);
    ReceiveBuffer buffer;
    buffer.append(bytes);
    QTEST(malformedReason(buffer), "reason");
}

// Received as the client receives, compacting after each scan: the offset
// counts the dropped bytes, also those of the broken message's start.
void TestRTSPMessages::streamOffsetCountsCompactedBytes()
{
    const QByteArray broken = "RTSP/1.0 200 OK\r\nContent-Length: 1048577\r\n\r\n";
    const QList<QByteArray> receives = { frame(0, QByteArray(30, 'x')),
                                         frame(1, QByteArray(10, 'y')) + "RTSP/1.0 200 OK\r\n\r\n" + broken.first(22),
                                         broken.sliced(22) };
    ReceiveBuffer buffer;
    QString reason;
    for (const QByteArray &bytes : receives) {
        buffer.append(bytes);
        reason = malformedReason(buffer);
        buffer.compact();
        QCOMPARE(buffer.consumed(), 0);
    }
    QCOMPARE(
        reason,
        R"(at byte 67: header line 2 "Content-Length: 1048577": Content-Length 1048577 is over the limit of 1048576)");
}

void TestRTSPMessages::scan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("items");

    const QByteArray response = "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n";
    QTest::newRow("response between frames, garbage skipped") << frame(0, "\x80\x60") + "\r\nabc" + response + "\n"
            + frame(1, "\x81") << QStringList({ "frame 0 8060", "response 200", "frame 1 81" });
    QTest::newRow("empty frame") << frame(0, "") << QStringList{ "frame 0 " };
    QTest::newRow("dollar with fewer than 4 bytes waits") << QByteArray("$\x00\x00") << QStringList();
    QTest::newRow("incomplete payload waits") << frame(2, "abcd").chopped(1) << QStringList();
    QTest::newRow("full-size frame") << frame(7, QByteArray(65535, 'z')).first(4) << QStringList();
    // Nothing else is coming: an LF that may still follow cannot start a body.
    QTest::newRow("bare CR answer without a body, nothing after it")
        << QByteArray("RTSP/1.0 200 OK\rCSeq: 4\r\r") << QStringList{ "response 200" };
    QTest::newRow("LF of a CR LF after a body-less answer is skipped")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r") << QStringList{ "response 200" };
    QTest::newRow("oversized header block") << QByteArray("R") + QByteArray(65537, 'x') << QStringList{ "malformed" };
}

void TestRTSPMessages::scan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, items);
    ReceiveBuffer buffer;
    buffer.append(bytes);
    QCOMPARE(scanAll(buffer), items);
}

void TestRTSPMessages::framesSplitAcrossReceives()
{
    const QByteArray bytes = frame(0, QByteArray::fromHex("80600001")) + frame(1, QByteArray::fromHex("81c8"));
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        ReceiveBuffer buffer;
        buffer.append(bytes.first(cut));
        QStringList items = scanAll(buffer);
        buffer.compact();
        buffer.append(bytes.sliced(cut));
        items += scanAll(buffer);
        QCOMPARE(items, QStringList({ "frame 0 80600001", "frame 1 81c8" }));
    }
}

void TestRTSPMessages::compactsOnlyPastHalf()
{
    ReceiveBuffer buffer;
    buffer.append(frame(0, "ab") + frame(0, QByteArray(20, 'c')).chopped(1));
    QCOMPARE(scanAll(buffer).size(), 1);
    buffer.compact();
    QCOMPARE(buffer.consumed(), 6); // 6 of 29 bytes: kept
    QCOMPARE(buffer.size(), 29);

    ReceiveBuffer second;
    second.append(frame(0, QByteArray(20, 'c')) + frame(0, "ab").chopped(1));
    scanAll(second);
    second.compact();
    QCOMPARE(second.consumed(), 0);
    QCOMPARE(second.size(), 5);
}

QTEST_GUILESS_MAIN(TestRTSPMessages)
#include "tst_rtsp_messages.moc"
