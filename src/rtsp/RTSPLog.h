#pragma once

#include <QLoggingCategory>

// Protocol trace of the RTSP client: info for the trace, debug for the
// session description, critical for failures.
// Only warnings and failures are written unless QT_LOGGING_RULES turns the
// rest on ("tovlane.*=true"): an installed app must not fill the journal.
Q_DECLARE_LOGGING_CATEGORY(rtspLog)
