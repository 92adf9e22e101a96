/*
 * Changes picture and flag together under one lock, so the first put after a take schedules the
 * next delivery.
 */
#include "model/FrameSink.h"

void FrameSink::put(const PixelBuffer &picture, const std::function<void()> &scheduleDelivery)
{
    std::lock_guard locker(lock);
    frame = picture;
    if (!std::exchange(scheduled, true))
        scheduleDelivery();
}

std::optional<PixelBuffer> FrameSink::take()
{
    std::lock_guard locker(lock);
    scheduled = false;
    return std::exchange(frame, std::nullopt);
}
