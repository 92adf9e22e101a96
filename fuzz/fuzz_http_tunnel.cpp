// What the camera sends on an HTTP tunnel's GET, cut into receives by the
// input: a sequence of 16-bit big-endian lengths, each followed by the bytes of
// one receive. The tunnel runs on stand-in connections; its verdict must be
// the head parser's on the whole input, a refusal's error must say why, and
// once it is open, everything after the head must reach its reader unchanged.
// Each receive's parse of what has come so far stays incomplete until it
// agrees with the whole input's.

#include "FuzzSupport.h"
#include "rtsp/HttpTunnelConnection.h"
#include "rtsp/HttpTunnelMessages.h"
#include "support/FakeConnection.h"

#include <QCoreApplication>

namespace {

using Outcome = HttpTunnel::Answer::Outcome;

void checkPrefixes(const QList<QByteArrayView> &receives, const QByteArray &whole, const HttpTunnel::Answer &answer)
{
    qsizetype length = 0;
    bool decided = false;
    for (QByteArrayView receive : receives) {
        length += receive.size();
        const HttpTunnel::Answer part = HttpTunnel::parseAnswer(QByteArrayView(whole).first(length));
        decided = decided || part.outcome != Outcome::incomplete;
        require(decided ? part == answer : part.outcome == Outcome::incomplete, "a head reads as in one piece");
    }
    require(answer.headLength <= HttpTunnel::maxHeadBytes, "a head stays within its limit");
    require(answer.status >= 0 && answer.status <= 999, "a status has three digits");
    require(answer.outcome == Outcome::complete || answer.wwwAuthenticate.isEmpty(),
            "challenges come from a whole head only");
    for (const QString &challenge : answer.wwwAuthenticate)
        require(!challenge.contains(QLatin1Char('\n')) && challenge == challenge.trimmed(),
                "a challenge is one header's trimmed value");
}

TunnelFailure expectedFailure(const HttpTunnel::Answer &answer)
{
    switch (answer.outcome) {
    case Outcome::malformed:
        return TunnelFailure::notHTTP;
    case Outcome::tooLong:
        return TunnelFailure::answerTooLong;
    case Outcome::complete:
        return TunnelFailure::refused;
    case Outcome::incomplete:
        break;
    }
    return TunnelFailure::none;
}

void playTunnel(const QList<QByteArrayView> &receives, const QByteArray &whole, const HttpTunnel::Answer &answer)
{
    QList<std::shared_ptr<FakeConnection>> inner;
    HttpTunnelConnection tunnel(ConnectionTarget{ QStringLiteral("cam"), 80, false, std::nullopt, QStringLiteral("/") },
                                [&inner](const ConnectionTarget &) {
                                    inner << std::make_shared<FakeConnection>();
                                    return inner.last();
                                });
    QList<Connection::State> states;
    std::optional<NetworkError> failure;
    tunnel.setStateHandler([&](Connection::State state, const std::optional<NetworkError> &error) {
        states << state;
        failure = error;
    });
    QByteArray handedOn;
    std::function<void()> receive = [&] {
        tunnel.receive(1, 1 << 20, [&](const QByteArray &bytes, bool, const std::optional<NetworkError> &) {
            handedOn += bytes;
            receive();
        });
    };
    tunnel.start();
    receive();
    inner[0]->becomeReady();
    for (QByteArrayView piece : receives) {
        if (inner.size() == 2 && states.isEmpty())
            inner[1]->becomeReady();
        QCoreApplication::processEvents();
        if (!inner[0]->receiveCompletion)
            break;
        inner[0]->deliver(piece.toByteArray());
    }
    if (inner.size() == 2 && states.isEmpty())
        inner[1]->becomeReady();
    QCoreApplication::processEvents();

    const bool opens = answer.outcome == Outcome::complete && answer.status == 200;
    require(inner.size() == (opens ? 2 : 1), "the POST opens after a 200 only");
    const bool refused = answer.outcome != Outcome::incomplete && !opens;
    require(states
                == (refused     ? QList{ Connection::State::failed }
                        : opens ? QList{ Connection::State::ready }
                                : QList<Connection::State>{}),
            "the tunnel opens on a 200, fails on anything else, and waits on an unfinished head");
    if (opens)
        require(handedOn == whole.sliced(answer.headLength), "what follows the head is handed on unchanged");
    if (refused)
        require(failure && failure->tunnel == expectedFailure(answer)
                    && failure->httpStatus == (answer.outcome == Outcome::complete ? answer.status : 0),
                "a refusal says what the head was, and its status when it has one");
    tunnel.cancel();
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
    QByteArray whole;
    for (QByteArrayView receive : receives)
        whole += receive;
    const HttpTunnel::Answer answer = HttpTunnel::parseAnswer(whole);
    checkPrefixes(receives, whole, answer);
    playTunnel(receives, whole, answer);
    return 0;
}
