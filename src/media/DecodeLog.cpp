/*
 * Defines the decodeLog category and its default threshold, QtWarningMsg.
 */
#include "media/DecodeLog.h"

Q_LOGGING_CATEGORY(decodeLog, "tovlane.decode", QtWarningMsg)
