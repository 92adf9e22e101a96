#pragma once

#include <QLoggingCategory>

// Diagnostics of the video decoder and of how its pictures reach the screen:
// info for the set-up trace, skipped pictures and the way pictures are
// converted for display, critical for decoding failures.
Q_DECLARE_LOGGING_CATEGORY(decodeLog)
