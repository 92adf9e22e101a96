#pragma once

#include <QLoggingCategory>

// Protocol trace of the RTSP client: info for the trace, debug for the
// session description, critical for failures.
Q_DECLARE_LOGGING_CATEGORY(rtspLog)
