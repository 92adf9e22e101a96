#include "soak/ProcessResources.h"

#include <QDir>
#include <QFile>

namespace {

int entryCount(const QString &path)
{
    // Descriptors of sockets and pipes are links to nowhere; System keeps them in the list.
    return int(QDir(path).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

qint64 residentKiBFromStatus()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

ProcessResources ProcessResources::current()
{
    // The descriptor that lists /proc/self/fd counts too, the same in every sample.
    return { entryCount(QStringLiteral("/proc/self/task")), entryCount(QStringLiteral("/proc/self/fd")),
             residentKiBFromStatus() };
}
