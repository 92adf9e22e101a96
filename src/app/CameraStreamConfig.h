#pragma once

#include "model/StreamConfig.h"

#include <QString>
#include <optional>

struct Camera;
class CameraStore;

// What a stream of the camera plays at `url`: its credentials and the
// certificate the user trusts for it. Absent while its password is still
// being read, so that it waits rather than play without.
std::optional<StreamConfig> streamConfigFor(const CameraStore &store, const Camera &camera, const QString &url);
