#pragma once

#include <sys/types.h>

// A thread's very last work, the destructors of the thread-specific data of
// the libraries it used (OpenSSL frees its random generators and error queue
// there), runs after QThread has said that the thread finished and after
// QThread::wait() has returned. A program that exits in between races the
// libraries' own clean-up at exit. The thread's kernel task lasts until then.
namespace ThreadEnd {

// The calling thread's kernel task.
pid_t currentTask();

// Returns once the task of this process has ended, or after limitMs.
void waitForTask(pid_t task, int limitMs);

} // namespace ThreadEnd
