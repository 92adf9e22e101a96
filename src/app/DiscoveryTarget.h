#pragma once

#include "onvif/CameraDiscovery.h"

#include <QString>

// Where "Find Cameras…" sends its probe: the WS-Discovery multicast group, or
// the address in TOVLANE_DISCOVERY_TARGET (IP:PORT, unicast), which the
// tests point at their scripted camera on the loopback address.
CameraDiscovery::Options discoveryOptions(const QString &target = qEnvironmentVariable("TOVLANE_DISCOVERY_TARGET"));
