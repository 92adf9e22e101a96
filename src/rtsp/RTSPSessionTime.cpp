// The time limits of RTSPSession, its reconnects while connecting, the
// keep-alive and the statistics: all run from advance(), and wakeAt() says
// when the next of them is due.

#include "rtsp/RTSPLog.h"
#include "rtsp/RTSPSession.h"

#include <algorithm>

namespace {

// Lists channels in rising order, as in [0: 120, 1: 3].
QString channelCountsText(const QMap<quint8, qint64> &counts)
{
    if (counts.isEmpty())
        return QStringLiteral("[:]");
    QStringList entries;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.append(QString::number(it.key()) + QStringLiteral(": ") + QString::number(it.value()));
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

void RTSPSession::advance(qint64 now)
{
    switch (m_state) {
    case State::idle:
    case State::finished:
        return;
    case State::connecting:
        checkConnectLimit(now);
        return;
    case State::options:
    case State::describe:
    case State::setup:
    case State::play:
        // One limit covers all four requests and the connecting before them: if the connection
        // took 4000 ms, 11000 remain. A retry after a 401 does not extend it.
        if (now - startedAt > handshakeLimitMs)
            fail(RTSPError::timeout(), QStringLiteral("no answer to ") + lastRequest);
        return;
    case State::playing:
        // Comes first, so a line that is due is still written when the silence limit ends the
        // session.
        logStatistics(now);
        if (now - lastDataAt > silenceLimitMs) {
            fail(RTSPError::timeout(), QStringLiteral("nothing for %1 ms").arg(now - lastDataAt));
            return;
        }
        keepAlive(now);
        return;
    }
}

void RTSPSession::checkConnectLimit(qint64 now)
{
    // Checked before the reconnect, so no new connection is asked for once the limit has passed.
    if (now - startedAt > connectLimitMs) {
        fail(reachError(waitingError), waitingError ? networkErrorLogText(*waitingError) : QStringLiteral("nothing"));
        return;
    }
    if (reconnectAt && now >= *reconnectAt) {
        // Cleared so that one failure leads to one new try.
        reconnectAt.reset();
        push(Connect{});
    }
}

qint64 RTSPSession::keepAliveIntervalMs() const
{
    // Half the timeout leaves room for a late request: 60 s gives 30000 ms, while 8 s gives 4000
    // and is raised to 5000.
    return std::max(minimumKeepAliveMs, qint64(sessionTimeout * 1000 / 2));
}

void RTSPSession::keepAlive(qint64 now)
{
    if (now - lastKeepAliveAt <= keepAliveIntervalMs())
        return;
    // Counts from sending, so an unanswered request is not repeated at every call.
    lastKeepAliveAt = now;
    send(Purpose::keepAlive, QStringLiteral("GET_PARAMETER"), endpoint.requestURL);
}

void RTSPSession::logStatistics(qint64 now)
{
    if (now - lastStatsAt < statsIntervalMs)
        return;
    lastStatsAt = now;
    qCInfo(rtspLog).noquote() << QStringLiteral("stats: packets by channel %1, access units %2, video channel %3")
                                     .arg(channelCountsText(packetsByChannel))
                                     .arg(accessUnits)
                                     .arg(videoChannel);
}

// Each limit is passed one millisecond after it ends.
std::optional<qint64> RTSPSession::wakeAt() const
{
    switch (m_state) {
    case State::idle:
    case State::finished:
        return std::nullopt;
    case State::connecting: {
        const qint64 limit = startedAt + connectLimitMs + 1;
        // With a start at 0 and a failure at 9500, the retry would be due at 10500, but the limit
        // at 10001 comes first.
        return reconnectAt ? std::min(*reconnectAt, limit) : limit;
    }
    case State::options:
    case State::describe:
    case State::setup:
    case State::play:
        return startedAt + handshakeLimitMs + 1;
    case State::playing:
        // Statistics need no extra millisecond, because logStatistics() already runs when the
        // interval is exactly reached.
        return std::min({ lastDataAt + silenceLimitMs + 1, lastKeepAliveAt + keepAliveIntervalMs() + 1,
                          lastStatsAt + statsIntervalMs });
    }
    Q_UNREACHABLE();
}
