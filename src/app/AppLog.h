#pragma once

#include <QLoggingCategory>

// The shell's own diagnostics (category "tovlane.app").
// Only warnings and failures are written unless QT_LOGGING_RULES turns the
// rest on ("tovlane.*=true"): an installed app must not fill the journal.
Q_DECLARE_LOGGING_CATEGORY(appLog)
