#pragma once

#include "model/PasswordStorage.h"

#include <memory>

// Asks the session bus once whether a Secret Service answers: the Keychain when
// it does, otherwise passwords kept in memory until one comes (LateKeyringStorage)
// or, without a reachable session bus, for this run. Without a session bus
// address it fails at once; an unresponsive service costs at most a few
// seconds. Call on the GUI thread at start, after the application object exists.
std::unique_ptr<PasswordStorage> openPasswordStorage();
