/*
 * Queues work while holding the lock that close needs, so close waits for a post under way.
 */
#include "model/GuiInbox.h"

void GuiInbox::post(std::function<void()> work)
{
    std::lock_guard locker(lock);
    if (receiver)
        QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

void GuiInbox::close()
{
    std::lock_guard locker(lock);
    receiver = nullptr;
}
