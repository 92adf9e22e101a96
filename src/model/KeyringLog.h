#pragma once

#include <QLoggingCategory>

// What the Secret Service answered, never a password.
Q_DECLARE_LOGGING_CATEGORY(keyringLog)
