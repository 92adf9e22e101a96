/*
 * Decides which of two streams is shown and announces when that changes. Setting a role renews the
 * connections to both streams, and from then on a status or frame change of either runs update(),
 * which asks chooseShown() with their present state. The choice does not depend on the one before;
 * only the preferred stream's last failure is remembered, to be shown while the fallback stands
 * in.
 */
#include "views/ShownStream.h"

namespace {

bool isLiveWithPicture(const StreamState &state)
{
    return state.status == StreamController::Live && state.hasFrame;
}

StreamState stateOf(const StreamController &stream)
{
    return { stream.status(), stream.hasFrame() };
}

} // namespace

ShownChoice chooseShown(const StreamState &preferred, const std::optional<StreamState> &fallback)
{
    if (isLiveWithPicture(preferred))
        return ShownChoice::preferredLive;
    if (fallback && isLiveWithPicture(*fallback))
        return ShownChoice::fallbackLive;
    return ShownChoice::preferredWaiting;
}

ShownStream::ShownStream(QObject *parent) : QObject(parent)
{
}

void ShownStream::setPreferred(StreamController *preferred)
{
    setStreams(preferred, m_fallback);
}

void ShownStream::setFallback(StreamController *fallback)
{
    setStreams(m_preferred, fallback);
}

void ShownStream::setStreams(StreamController *preferred, StreamController *fallback)
{
    if (preferred == m_preferred && fallback == m_fallback)
        return;
    // Has to come before the pointers are overwritten. A stream that stays in one of the roles is
    // connected again by follow().
    for (StreamController *old : { m_preferred.data(), m_fallback.data() }) {
        if (old)
            disconnect(old, nullptr, this, nullptr);
    }
    m_preferred = preferred;
    m_fallback = fallback;
    m_lastFailure.clear();
    follow(preferred);
    // One stream in both roles is connected once, else each of its changes would run update()
    // twice.
    if (fallback != preferred)
        follow(fallback);
    emit rolesChanged();
    update();
}

void ShownStream::follow(StreamController *stream)
{
    if (!stream)
        return;
    connect(stream, &StreamController::statusChanged, this, &ShownStream::update);
    connect(stream, &StreamController::hasFrameChanged, this, &ShownStream::update);
}

void ShownStream::notePreferredFailure()
{
    // No preferred stream counts as idle, so an earlier failure is forgotten with it.
    switch (m_preferred ? m_preferred->status() : StreamController::Idle) {
    case StreamController::Failed:
        m_lastFailure = m_preferred->statusMessage();
        break;
    case StreamController::Live:
    case StreamController::Idle:
        m_lastFailure.clear();
        break;
    case StreamController::Connecting: // a retry: the failure stands until it is over
        break;
    }
}

void ShownStream::update()
{
    notePreferredFailure();
    const std::optional<StreamState> fallback = m_fallback ? std::optional(stateOf(*m_fallback)) : std::nullopt;
    // Without a preferred stream (roles being set one by one) the fallback stands in.
    const ShownChoice choice = m_preferred ? chooseShown(stateOf(*m_preferred), fallback) : ShownChoice::fallbackLive;
    StreamController *shown = choice == ShownChoice::fallbackLive ? m_fallback.data() : m_preferred.data();
    const QString failure = choice == ShownChoice::fallbackLive ? m_lastFailure : QString();

    // The new value is stored before its signal, so that a slot reading shown() gets the new
    // stream.
    if (shown != m_shown) {
        m_shown = shown;
        emit shownChanged();
    }
    if (choice != m_choice) {
        m_choice = choice;
        emit choiceChanged();
    }
    if (failure != m_preferredFailure) {
        m_preferredFailure = failure;
        emit preferredFailureChanged();
    }
}
