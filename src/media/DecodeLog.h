#pragma once

#include <QLoggingCategory>

// Diagnostics of the video decoder and of how its pictures reach the screen:
// info for the set-up trace, skipped pictures and the way pictures are
// converted for display, critical for decoding failures.
// Only warnings and failures are written unless QT_LOGGING_RULES turns the
// rest on ("tovlane.*=true"): an installed app must not fill the journal.
Q_DECLARE_LOGGING_CATEGORY(decodeLog)
