#pragma once

// Whether Tovlane may place, raise and activate its own windows. Wayland
// compositors decide all three themselves, and Qt warns at every such request
// there: on Wayland they are skipped, which is said once in the log.
bool mayArrangeWindows();
