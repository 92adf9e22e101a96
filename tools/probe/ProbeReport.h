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

private:
    bool json;
    QElapsedTimer clock;
};
