#pragma once

// Registers the QML module "Tovlane" 1.0: the creatable item VideoSurface and
// the uncreatable StreamController, whose Status values QML reads as
// StreamController.Live and so on. Call once, before loading any view.
void registerViewTypes();
