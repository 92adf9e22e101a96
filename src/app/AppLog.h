#pragma once

#include <QLoggingCategory>

// The shell's own diagnostics (category "tovlane.app").
Q_DECLARE_LOGGING_CATEGORY(appLog)
