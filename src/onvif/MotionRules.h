#pragma once

#include "onvif/OnvifEvents.h"

#include <QStringView>

// Which notification messages start something worth telling the user: motion
// (the cell motion detector's IsMotion, the video source's MotionAlarm State)
// and the people and vehicle detections cameras publish under the rule
// engine. A property's Initialized message tells its state at subscribing,
// not a change, and a Deleted one its end: neither starts anything.
namespace MotionRules {

enum class Start { none, motion, person, vehicle };

Start start(const OnvifEvents::Message &message);

// "true" or "1", in any case, as cameras write booleans.
bool isTrue(QStringView value);

} // namespace MotionRules
