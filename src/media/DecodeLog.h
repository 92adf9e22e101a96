#pragma once

#include <QLoggingCategory>

// Diagnostics of the video decoder: info for the set-up trace and skipped
// pictures, critical for decoding failures.
Q_DECLARE_LOGGING_CATEGORY(decodeLog)
