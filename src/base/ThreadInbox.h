#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

// Work handed to the thread of one object, run there later and in order: the
// one way work crosses threads in Tovlane. post() is safe from any thread.
// ThreadSanitizer is told of each hand-off, since Qt's event queue
// synchronises where it cannot see. After close(), called on the owner's
// thread as the owner goes away, nothing more is posted.
class ThreadInbox {
public:
    // The inbox of `owner`; it follows the owner to another thread.
    static std::shared_ptr<ThreadInbox> create(QObject *owner);

    void post(std::function<void()> work);
    void close();

private:
    class Receiver;
    explicit ThreadInbox(Receiver *receiver) : receiver(receiver) { }

    std::mutex lock;
    Receiver *receiver;
};
