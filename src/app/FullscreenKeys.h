#pragma once

#include <Qt>

// Whether a key press closes the fullscreen window: Escape, with any
// modifiers; F with any modifiers but Shift; Ctrl+W.
// Shift makes F and W other characters, so with it neither closes.
bool fullscreenKeyCloses(int key, Qt::KeyboardModifiers modifiers);
