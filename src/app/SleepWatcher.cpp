/*
 * Turns one D-Bus signal with a flag into two Qt signals.
 */
#include "app/SleepWatcher.h"

SleepWatcher::SleepWatcher(QDBusConnection bus, QObject *parent) : QObject(parent)
{
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool start)
{
    // logind sends true before the system sleeps and false once it has resumed.
    if (start)
        emit willSleep();
    else
        emit didWake();
}
