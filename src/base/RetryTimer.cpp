#include "base/RetryTimer.h"

QtRetryTimer::QtRetryTimer()
{
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        if (auto work = std::exchange(pendingWork, nullptr))
            work();
    });
}

void QtRetryTimer::start(int delayMs, std::function<void()> work)
{
    pendingWork = std::move(work);
    timer.start(delayMs);
}

void QtRetryTimer::cancel()
{
    timer.stop();
    pendingWork = nullptr;
}
