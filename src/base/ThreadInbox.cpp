/*
 * Carries each function in a custom event to a Receiver on the owner's thread, where the event
 * loop calls it. The lock guards the receiver pointer, which close() clears to end posting.
 */
#include "base/ThreadInbox.h"

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define TOVLANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVLANE_TSAN 1
#endif
#endif

#ifdef TOVLANE_TSAN
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#else
static void __tsan_acquire(void *)
{
}
static void __tsan_release(void *)
{
}
#endif

namespace {

const QEvent::Type workEventType = QEvent::Type(QEvent::registerEventType());

class WorkEvent : public QEvent {
public:
    explicit WorkEvent(std::function<void()> work) : QEvent(workEventType), work(std::move(work)) { }
    std::function<void()> work;
};

} // namespace

// A child of the owner, so it lives on the owner's thread and goes with it.
class ThreadInbox::Receiver : public QObject {
public:
    using QObject::QObject;

    bool event(QEvent *event) override
    {
        // Before the event is read; a no-op for events not posted here.
        __tsan_acquire(event);
        if (event->type() != workEventType)
            return QObject::event(event);
        static_cast<WorkEvent *>(event)->work();
        return true;
    }
};

std::shared_ptr<ThreadInbox> ThreadInbox::create(QObject *owner)
{
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<ThreadInbox>(new ThreadInbox(new Receiver(owner)));
}

void ThreadInbox::post(std::function<void()> work)
{
    // Held across postEvent, so close() waits for a post in progress and the receiver cannot go
    // away between the check and the use.
    std::lock_guard locker(lock);
    if (!receiver)
        return;
    auto *event = new WorkEvent(std::move(work));
    __tsan_release(event);
    // Qt owns the event from here on and deletes it after delivery, or with the receiver if that
    // goes first.
    QCoreApplication::postEvent(receiver, event);
}

void ThreadInbox::close()
{
    std::lock_guard locker(lock);
    // Work already queued is not withdrawn; it still runs if the receiver lives long enough.
    receiver = nullptr;
}
