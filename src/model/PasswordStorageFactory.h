#pragma once

#include "model/PasswordStorage.h"

#include <memory>

// Asks the session bus once whether a Secret Service answers: the Keychain when
// it does, otherwise passwords kept in memory for this run. Without a session
// bus address it fails at once; an unresponsive service costs at most a few
// seconds. Call on the GUI thread at start.
std::unique_ptr<PasswordStorage> openPasswordStorage();
