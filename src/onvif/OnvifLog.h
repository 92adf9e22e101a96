#pragma once

#include <QLoggingCategory>

// Trace of ONVIF discovery and device calls: info for the calls and answers,
// warning for failures. Never the password, digest, nonce or security header.
Q_DECLARE_LOGGING_CATEGORY(onvifLog)
