#pragma once

#include "media/PixelBuffer.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The file a snapshot of `cameraName` taken at `moment` is saved as: the name,
// the local time as "yyyy-MM-dd 'at' HH.mm.ss", ".png", with every "/" made a
// "-" so a camera name can never reach another folder.
QString snapshotFileName(const QString &cameraName, const QDateTime &moment);

// Writes the picture as an 8-bit RGBA sRGB PNG into the folder "Tovlane" of
// `picturesFolder` (created as needed), replacing a file of the same name.
// False, with no file written, when there is no picture or any step fails.
bool saveSnapshot(const std::optional<PixelBuffer> &picture, const QString &cameraName, const QDateTime &moment,
                  const QString &picturesFolder);
