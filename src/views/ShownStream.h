#pragma once

#include "model/StreamController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What a view needs to know of a stream to choose it.
struct StreamState {
    StreamController::Status status = StreamController::Idle;
    bool hasFrame = false;
};

enum class ShownChoice {
    preferredLive, // the preferred stream, live with a picture
    fallbackLive, // the fallback, live with a picture while the preferred is not
    preferredWaiting, // the preferred stream, with its connecting or failure overlay
};

// The preferred stream once it is live with a picture, else the fallback while
// it is, else the preferred one; without a fallback, always the preferred one.
ShownChoice chooseShown(const StreamState &preferred, const std::optional<StreamState> &fallback);

// Which of two streams a view shows: a small view prefers the sub-stream and
// falls back on the main stream, fullscreen the other way round, so that a view
// shows a live picture whenever one of them has it. The streams outlive it.
// Every NOTIFY signal announces a real change only. GUI thread only.
class ShownStream : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StreamController *preferred READ preferred WRITE setPreferred NOTIFY rolesChanged)
    Q_PROPERTY(StreamController *fallback READ fallback WRITE setFallback NOTIFY rolesChanged)
    // The stream whose picture, status and size the view shows; null only with neither role set.
    Q_PROPERTY(StreamController *shown READ shown NOTIFY shownChanged)
    // While the fallback is shown in the preferred stream's place: why the
    // preferred one failed last, until it is live or stopped; empty otherwise.
    Q_PROPERTY(QString preferredFailure READ preferredFailure NOTIFY preferredFailureChanged)

public:
    explicit ShownStream(QObject *parent = nullptr);

    StreamController *preferred() const { return m_preferred; }
    void setPreferred(StreamController *preferred);
    StreamController *fallback() const { return m_fallback; }
    void setFallback(StreamController *fallback);
    // Both roles at once: the view is told of one change only.
    void setStreams(StreamController *preferred, StreamController *fallback);

    StreamController *shown() const { return m_shown; }
    ShownChoice choice() const { return m_choice; }
    QString preferredFailure() const { return m_preferredFailure; }

signals:
    void rolesChanged();
    void shownChanged();
    void choiceChanged();
    void preferredFailureChanged();

private:
    void follow(StreamController *stream);
    void notePreferredFailure();
    void update();

    QPointer<StreamController> m_preferred;
    QPointer<StreamController> m_fallback;
    QPointer<StreamController> m_shown;
    ShownChoice m_choice = ShownChoice::preferredWaiting;
    QString m_lastFailure; // the preferred stream's, since it was last live or stopped
    QString m_preferredFailure;
};
