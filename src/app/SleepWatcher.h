#pragma once

#include <QDBusConnection>
#include <QObject>

// Follows logind's PrepareForSleep on the given (system) bus. Without a bus
// or without logind it stays silent.
class SleepWatcher : public QObject {
    Q_OBJECT

public:
    explicit SleepWatcher(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

signals:
    void willSleep();
    void didWake();

public slots:
    void prepareForSleep(bool start);
};
