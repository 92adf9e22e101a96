#pragma once

#include <mutex>
#include <QObject>
#include <functional>

// Work that other threads hand to a GUI-thread object as queued calls. Once
// closed (by the receiver, as it goes away) nothing more is posted, so a
// callback still running on another thread never reaches a destroyed receiver.
class GuiInbox {
public:
    explicit GuiInbox(QObject *receiver) : receiver(receiver) {}

    // Any thread.
    void post(std::function<void()> work);
    // The receiver's thread.
    void close();

private:
    std::mutex lock;
    QObject *receiver;
};
