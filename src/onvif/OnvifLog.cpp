#include "onvif/OnvifLog.h"

Q_LOGGING_CATEGORY(onvifLog, "tovlane.onvif", QtWarningMsg)
