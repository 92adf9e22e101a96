/*
 * Reads std::chrono::steady_clock, so only differences between readings carry meaning.
 */
#include "base/Clock.h"

#include <chrono>

Clock steadyClock()
{
    return [] {
        using namespace std::chrono;
        return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
}
