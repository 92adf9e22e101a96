#include "app/FullscreenKeys.h"

bool fullscreenKeyCloses(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Escape)
        return true;
    if (modifiers.testFlag(Qt::ShiftModifier))
        return false;
    if (key == Qt::Key_F)
        return true;
    return key == Qt::Key_W && modifiers.testFlag(Qt::ControlModifier);
}
