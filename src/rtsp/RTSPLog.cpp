/*
 * Defines the log category the RTSP code shares, with its default level.
 */
#include "rtsp/RTSPLog.h"

Q_LOGGING_CATEGORY(rtspLog, "tovlane.rtsp", QtWarningMsg)
