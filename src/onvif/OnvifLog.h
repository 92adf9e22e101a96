#pragma once

#include <QLoggingCategory>

// Trace of ONVIF discovery and device calls: info for the calls and answers,
// warning for failures. Never the password, digest, nonce or security header.
// Only warnings and failures are written unless QT_LOGGING_RULES turns the
// rest on ("tovlane.*=true"): an installed app must not fill the journal.
Q_DECLARE_LOGGING_CATEGORY(onvifLog)
