#include "model/GuiInbox.h"

void GuiInbox::post(std::function<void()> work)
{
    QMutexLocker locker(&lock);
    if (receiver)
        QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

void GuiInbox::close()
{
    QMutexLocker locker(&lock);
    receiver = nullptr;
}
