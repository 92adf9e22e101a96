#pragma once

#include "onvif/OnvifEvents.h"

// When the events driver renews a subscription and retries after a failure.
namespace EventSchedule {

// Milliseconds until Renew is sent, from the subscription's times as the
// camera's own clock tells them (the local clock may be hours off): at 80 %
// of what is left or 10 s before the end, whichever comes first, but not
// before half of it. Without both times, from the seconds asked for.
int renewAfterMs(const OnvifEvents::Lifetime &lifetime, int askedSeconds);

// Milliseconds before attempt `failures` + 1, as the stream's: 1, 2, 4, 8, then 15 s.
int retryAfterMs(int failures);

} // namespace EventSchedule
