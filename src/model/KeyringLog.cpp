#include "model/KeyringLog.h"

Q_LOGGING_CATEGORY(keyringLog, "tovlane.keyring")
