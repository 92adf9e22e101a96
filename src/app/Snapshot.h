#pragma once

#include "media/PixelBuffer.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The longest file name the usual Linux file systems take, in bytes.
inline constexpr qsizetype fileNameLimitBytes = 255;

// The file a snapshot of `cameraName` taken at `moment` is saved as: the name,
// the local time as "yyyy-MM-dd 'at' HH.mm.ss", ".png". Every "/" and control
// character is made a "-", so a camera name can never reach another folder or
// break a line, and a long name is cut, between characters, so the whole
// stays within fileNameLimitBytes with the time kept.
QString snapshotFileName(const QString &cameraName, const QDateTime &moment);

// Writes the picture as an 8-bit RGBA sRGB PNG into the folder "Tovlane" of
// `picturesFolder` (created as needed), replacing a file of the same name.
// Absent when the file was written, else why nothing was (a sentence for the
// user); no file is left half written.
std::optional<QString> saveSnapshot(const std::optional<PixelBuffer> &picture, const QString &cameraName,
                                    const QDateTime &moment, const QString &picturesFolder);
