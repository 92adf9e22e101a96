#include "app/LaunchAtLogin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString entryName = QStringLiteral("tovlane.desktop");

// One quoted Exec argument: inside the quotes ", `, $ and \ take a backslash,
// and a literal % is written %% so it is not read as a field code.
QString quotedExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
        if (c == u'%')
            quoted += u'%';
    }
    return quoted + u'"';
}

// The escapes of every string value, applied after the quoting above, so a
// backslash from the quoting is written as two.
QString escapedStringValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

// TryExec: after an uninstall the desktop skips the entry instead of
// starting a program that is gone.
QByteArray autostartEntry(const QString &executablePath)
{
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Tovlane\n"
                       "Comment=Live view of an IP camera from the system tray\n"
                       "Exec=%1\n"
                       "TryExec=%2\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n")
            .arg(escapedStringValue(quotedExecArgument(executablePath)), escapedStringValue(executablePath));
    return text.toUtf8();
}

} // namespace

QString LaunchAtLogin::defaultAutostartDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

LaunchAtLogin::LaunchAtLogin(QString autostartDir, QObject *parent)
    : LoginItem(parent), autostartDir(std::move(autostartDir))
{
}

QString LaunchAtLogin::entryPath() const
{
    return QDir(autostartDir).filePath(entryName);
}

bool LaunchAtLogin::isEnabled() const
{
    return QFile::exists(entryPath());
}

bool LaunchAtLogin::enable(const QString &executablePath)
{
    if (!QDir().mkpath(autostartDir))
        return false;
    // A session starting while we write finds the old entry or the new one, never half of one.
    QSaveFile file(entryPath());
    return file.open(QIODevice::WriteOnly) && file.write(autostartEntry(executablePath)) >= 0 && file.commit();
}

bool LaunchAtLogin::disable()
{
    QFile entry(entryPath());
    return !entry.exists() || entry.remove();
}

bool LaunchAtLogin::setEnabled(bool enabled)
{
    return enabled ? enable(QCoreApplication::applicationFilePath()) : disable();
}
