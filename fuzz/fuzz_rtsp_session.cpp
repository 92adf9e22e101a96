// What the camera sends over the RTSP connection, cut into receives by the
// input: a sequence of 16-bit big-endian lengths, each followed by the bytes of
// one receive.
//
// Two sessions with credentials, so that 401s are answered, get the same
// bytes: one receive by one, each followed by advance(), and all of them in one
// received(). The clock stands still, so no limit passes and nothing but the
// bytes drives either session. Each answer is handled, and the request it
// leads to is sent, before the next message is read, so where the receives
// are cut changes nothing: both must put out the same, byte for byte. The one
// exceptions: a header block still open when its limit is reached, which a
// run cut into receives may meet earlier (what it put out before must then be
// the start of what the whole-input run put out), and a bare CR at the end of
// a receive, noticed only once the next byte has come.
//
// Either run's outputs stay bounded by what came in: one request per answer
// and the first, one answer per request, a unit per packet, each notice once.

#include "FuzzSupport.h"
#include "rtsp/RTSPSession.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr qint64 now = 1'000'000;

// The session's failure line names the limit; the user's error does not.
QString lastFailure;
QtMessageHandler passOn = nullptr;

void keepFailures(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtCriticalMsg && qstrcmp(context.category, "tovlane.rtsp") == 0) {
        lastFailure = message;
        return;
    }
    if (passOn)
        passOn(type, context, message);
}

// The cnonce is random, and the response hashes it; neither is the session's doing.
QByteArray request(const QByteArray &bytes)
{
    static const QRegularExpression drawn(QStringLiteral(R"re(\b(cnonce|response)="[0-9a-f]*")re"));
    QByteArray text;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith("Authorization: "))
            text += QString::fromUtf8(line).replace(drawn, QStringLiteral("\\1=\"-\"")).toUtf8() + '\n';
        else
            text += line + '\n';
    }
    return text;
}

QByteArray rendered(const RTSPSession::Output &output)
{
    if (std::holds_alternative<RTSPSession::Connect>(output))
        return "connect";
    if (const auto *send = std::get_if<RTSPSession::Send>(&output))
        return "send " + request(send->bytes);
    if (const auto *close = std::get_if<RTSPSession::Close>(&output))
        return close->afterTeardown ? "close after TEARDOWN" : "close";
    if (std::holds_alternative<RTSPSession::Connected>(output))
        return "connected";
    if (const auto *answered = std::get_if<RTSPSession::Answered>(&output)) {
        const RTSPResponse &response = answered->response;
        QByteArray text = "answered " + answered->method.toUtf8() + ' ' + QByteArray::number(response.status) + ' '
            + response.reason.toUtf8() + '\n';
        for (const RTSPHeader &header : response.headers)
            text += header.name.toUtf8() + ':' + header.value.toUtf8() + '\n';
        return text + response.body;
    }
    if (const auto *playing = std::get_if<RTSPSession::Playing>(&output))
        return "playing " + videoCodecText(playing->codec).toUtf8();
    if (const auto *unit = std::get_if<RTSPSession::Unit>(&output)) {
        QByteArray text =
            "unit " + videoCodecText(unit->unit.codec).toUtf8() + ' ' + QByteArray::number(unit->unit.timestamp);
        for (const QByteArray &nalu : unit->unit.nalus)
            text += ' ' + nalu.toHex();
        return text;
    }
    if (const auto *noticed = std::get_if<RTSPSession::Noticed>(&output))
        return "notice " + QByteArray::number(int(noticed->notice.kind)) + ' ' + noticed->notice.text.toUtf8();
    const RTSPError &error = std::get<RTSPSession::Failed>(output).error;
    return "failed " + QByteArray::number(int(error.kind())) + ' ' + error.errorDescription().toUtf8();
}

struct Run {
    QByteArrayList outputs;
    bool headerBlockTooLong = false; // ended at a header block's limit
};

void checkBounded(const QList<RTSPSession::Output> &outputs, const RTSPSession &session)
{
    qsizetype sends = 0, answers = 0, units = 0, playing = 0;
    QList<CameraNotice::Kind> notices;
    for (qsizetype i = 0; i < outputs.size(); ++i) {
        const RTSPSession::Output &output = outputs[i];
        sends += std::holds_alternative<RTSPSession::Send>(output);
        answers += std::holds_alternative<RTSPSession::Answered>(output);
        units += std::holds_alternative<RTSPSession::Unit>(output);
        playing += std::holds_alternative<RTSPSession::Playing>(output);
        require(sends <= answers + 1, "a request is sent first and then only for an answer");
        require(answers <= sends, "each request is answered once");
        if (const auto *noticed = std::get_if<RTSPSession::Noticed>(&output)) {
            require(!notices.contains(noticed->notice.kind), "each kind of notice comes once");
            notices.append(noticed->notice.kind);
        }
        if (std::holds_alternative<RTSPSession::Close>(output))
            require(i + 2 == outputs.size() && std::holds_alternative<RTSPSession::Failed>(outputs.last()),
                    "a close is followed by the failure and nothing else");
    }
    require(playing <= 1, "PLAY is answered once");
    qint64 packets = 0;
    for (const qint64 count : session.packetCounts())
        packets += count;
    // The description's parameter sets may come as a unit of their own.
    require(units <= packets + 1, "no more units than packets");
}

Run play(const QList<QByteArrayView> &receives)
{
    static const std::optional<RTSPEndpoint> endpoint = RTSPEndpoint::fromURL(
        QUrl(QStringLiteral("rtsp://cam.local:8554/live")), QStringLiteral("admin"), QStringLiteral("pw"));
    lastFailure.clear();
    RTSPSession session(*endpoint, now);
    session.start(now);
    session.connected(now);
    for (QByteArrayView bytes : receives) {
        session.received(now, bytes);
        session.advance(now);
    }
    const QList<RTSPSession::Output> outputs = session.takeOutputs();
    checkBounded(outputs, session);
    Run run;
    for (const RTSPSession::Output &output : outputs)
        run.outputs.append(rendered(output));
    // MessageParser's words for a header block that never ended.
    run.headerBlockTooLong = lastFailure.contains(QLatin1String("no end of the header block"));
    return run;
}

void differ(const char *what, const Run &cut, const Run &whole)
{
    qsizetype at = 0;
    while (at < cut.outputs.size() && at < whole.outputs.size() && cut.outputs[at] == whole.outputs[at])
        ++at;
    const auto shown = [at](const Run &run) {
        return at < run.outputs.size() ? run.outputs[at].left(400) : QByteArray("(no more outputs)");
    };
    std::fprintf(stderr, "property broken: %s\nfirst difference at output %lld:\ncut:   %s\nwhole: %s\n", what,
                 static_cast<long long>(at), shown(cut).constData(), shown(whole).constData());
    std::abort();
}

// Whether the run noticed a bare CR, the notice taken out of its outputs.
bool takeBareCRNotice(Run &run)
{
    const QByteArray prefix = "notice " + QByteArray::number(int(CameraNotice::Kind::bareCarriageReturns)) + ' ';
    return run.outputs.removeIf([&](const QByteArray &output) { return output.startsWith(prefix); }) > 0;
}

void checkCutChangesNothing(const QList<QByteArrayView> &receives)
{
    QByteArray whole;
    for (QByteArrayView bytes : receives)
        whole.append(bytes);
    Run cut = play(receives);
    Run atOnce = play({ whole });
    // A bare CR that ends a receive and a header block shows only with the
    // next receive, so its notice may come later in the cut run, or not at
    // all when nothing more was read; but never without the whole run's.
    if (takeBareCRNotice(cut) && !takeBareCRNotice(atOnce))
        differ("a bare CR noticed in a cut run is noticed in the whole run", cut, atOnce);
    takeBareCRNotice(atOnce);
    if (cut.outputs == atOnce.outputs)
        return;
    if (!cut.headerBlockTooLong)
        differ("where the receives are cut changes nothing", cut, atOnce);
    // Its close and failure end the cut run early.
    const QByteArrayList before = cut.outputs.first(cut.outputs.size() - 2);
    if (before.size() > atOnce.outputs.size() || !std::equal(before.cbegin(), before.cend(), atOnce.outputs.cbegin()))
        differ("a run ended early at a header block's limit put out the start of the whole run", cut, atOnce);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Quiet like silenceTrace(), but for the session's failure line.
    QLoggingCategory::setFilterRules(QStringLiteral("tovlane.*=false\ntovlane.rtsp.critical=true"));
    passOn = qInstallMessageHandler(keepFailures);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkCutChangesNothing(lengthPrefixedPieces(fuzzBytes(data, size)));
    return 0;
}
