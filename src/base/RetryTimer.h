#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Runs one piece of work after a delay on the GUI thread, until cancelled.
// Tests stand in their own to run through back-off schedules without waiting.
class RetryTimer {
public:
    virtual ~RetryTimer() = default;
    virtual void start(int delayMs, std::function<void()> work) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

class QtRetryTimer final : public RetryTimer {
public:
    QtRetryTimer();
    void start(int delayMs, std::function<void()> work) override;
    void cancel() override;
    bool isPending() const override { return timer.isActive(); }

private:
    QTimer timer;
    std::function<void()> pendingWork;
};
