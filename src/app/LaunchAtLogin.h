#pragma once

#include <QObject>
#include <QString>

// Starting Tovlane when the user logs in, as the XDG autostart entry
// "tovlane.desktop". The entry's presence is the state; failures are only
// reported as false, never shown.
class LaunchAtLogin : public QObject {
    Q_OBJECT

public:
    // $XDG_CONFIG_HOME/autostart
    static QString defaultAutostartDir();

    explicit LaunchAtLogin(QString autostartDir = defaultAutostartDir(), QObject *parent = nullptr);

    QString entryPath() const;
    Q_INVOKABLE bool isEnabled() const;
    // Writes the entry for the executable, creating the folder as needed.
    bool enable(const QString &executablePath);
    // Removes the entry; an absent entry counts as success.
    bool disable();
    // For the settings view: enables for this executable, or disables.
    Q_INVOKABLE bool setEnabled(bool enabled);

private:
    QString autostartDir;
};
