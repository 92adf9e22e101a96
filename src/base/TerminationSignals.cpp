#include "base/TerminationSignals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array handledSignals{ SIGTERM, SIGINT, SIGHUP };

// Written by the handler, so a plain int: the handler may touch nothing else.
volatile sig_atomic_t writeEnd = -1;

// Async-signal-safe: write() and errno only.
void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = write(writeEnd, &number, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : handledSignals)
        sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    // Non-blocking: a handler never waits on a full pipe, and reading stops when it is empty.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier = std::make_unique<QSocketNotifier>(readEnd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    setHandler(onSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;
    setHandler(SIG_DFL);
    notifier.reset();
    close(writeEnd);
    writeEnd = -1;
    close(readEnd);
}

void TerminationSignals::readPipe()
{
    unsigned char number = 0;
    while (read(readEnd, &number, 1) == 1)
        emit received(number);
}
