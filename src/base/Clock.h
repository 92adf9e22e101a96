#pragma once

#include <QtGlobal>
#include <functional>

// Milliseconds on a monotonic scale. Injected so tests can run minutes of
// camera time without waiting for them.
using Clock = std::function<qint64()>;

Clock steadyClock();
