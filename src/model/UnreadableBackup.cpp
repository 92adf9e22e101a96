#include "model/UnreadableBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString backupInfix = QStringLiteral(".unreadable-");

QString backupName(const QString &settingsPath, const QDateTime &now, int attempt)
{
    // No colons, so the name is valid on every file system the folder may be copied to.
    const QString name = settingsPath + backupInfix + now.toString(QStringLiteral("yyyy-MM-dd'T'HH.mm.ss"));
    return attempt == 1 ? name : name + u'-' + QString::number(attempt);
}

bool holds(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == text;
}

} // namespace

std::optional<QString> existingBackup(const QString &settingsPath, const QByteArray &text)
{
    const QFileInfo settings(settingsPath);
    const QDir folder = settings.absoluteDir();
    const QStringList names = folder.entryList({ settings.fileName() + backupInfix + u'*' }, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (holds(folder.filePath(name), text))
            return folder.filePath(name);
    }
    return std::nullopt;
}

std::optional<QString> writeBackup(const QString &settingsPath, const QByteArray &text, const QDateTime &now)
{
    for (int attempt = 1;; ++attempt) {
        QFile file(backupName(settingsPath, now, attempt));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.write(text) == text.size() && file.flush())
                return file.fileName();
            file.remove();
            return std::nullopt;
        }
        if (!file.exists())
            return std::nullopt;
    }
}
