#pragma once

#include "media/PixelBuffer.h"

#include <functional>
#include <mutex>
#include <optional>

// The one-slot mailbox between the decoding thread and the GUI thread. The
// decoder puts the newest picture in, replacing an untaken one; the GUI thread
// takes it. At most one delivery is scheduled at a time.
class FrameSink {
public:
    // Decoding thread. Schedules a delivery unless one is already scheduled,
    // which will then take this picture.
    void put(const PixelBuffer &picture, const std::function<void()> &scheduleDelivery);

    // GUI thread, from the scheduled delivery: the newest picture, if any.
    std::optional<PixelBuffer> take();

private:
    std::mutex lock;
    std::optional<PixelBuffer> frame;
    bool scheduled = false;
};
