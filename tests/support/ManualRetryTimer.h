#pragma once

#include "base/RetryTimer.h"

#include <QList>

// A retry or debounce timer the test fires by hand, recording every delay asked for.
class ManualRetryTimer final : public RetryTimer {
public:
    void start(int delayMs, std::function<void()> work) override
    {
        delays << delayMs;
        pending = std::move(work);
    }
    void cancel() override { pending = nullptr; }
    bool isPending() const override { return bool(pending); }
    void fire() { std::exchange(pending, nullptr)(); }

    QList<int> delays;
    std::function<void()> pending;
};
