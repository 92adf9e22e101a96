#include "probe/ThreadEnd.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace ThreadEnd {

pid_t currentTask()
{
    return gettid();
}

void waitForTask(pid_t task, int limitMs)
{
    const QString path = QStringLiteral("/proc/self/task/%1").arg(task);
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo::exists(path) && waited.elapsed() < limitMs)
        QThread::usleep(200);
}

} // namespace ThreadEnd
