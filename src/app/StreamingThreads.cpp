/*
 * Polls the names of this process's threads until no streaming thread is left or the limit has
 * passed; callers are not told which.
 */
#include "app/StreamingThreads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

bool anyStreamingThread()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel ends the name with a newline, hence trimmed().
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "tovlane.rtsp")
            return true;
    }
    return false;
}

} // namespace

namespace StreamingThreads {

void waitForEnd(int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (anyStreamingThread() && waited.elapsed() < limitMs)
        QThread::msleep(5);
}

} // namespace StreamingThreads
