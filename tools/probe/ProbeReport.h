#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QVariant>

// One line per event on standard output, as text or as JSON objects, with the
// milliseconds since the probe started.
class ProbeReport {
public:
    using Fields = QList<QPair<QString, QVariant>>;

    explicit ProbeReport(bool json);

    void event(const QString &name, const Fields &fields = {});
    // A titled list after the events, in the text form only: JSON readers
    // have the events.
    void textList(const QString &title, const QStringList &items);
    // The failure as the user reads it, as the last line on standard error.
    static void printFailure(const QString &message);

private:
    void write(const QString &text);

    bool json;
    QElapsedTimer clock;
};
