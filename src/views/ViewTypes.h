#pragma once

// Registers the QML module "Tovlane" 1.0: the creatable item VideoSurface and
// the uncreatable CameraStore and StreamController (QML reads the Status values
// as StreamController.Live and so on). Call once, before loading any view.
void registerViewTypes();
