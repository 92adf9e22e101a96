#pragma once

#include "views/LoginItem.h"

#include <QString>

// Starting Tovlane when the user logs in, as the XDG autostart entry
// "tovlane.desktop". The entry's presence is the state; failures are only
// reported as false, never shown.
class LaunchAtLogin : public LoginItem {
    Q_OBJECT

public:
    // $XDG_CONFIG_HOME/autostart
    static QString defaultAutostartDir();

    explicit LaunchAtLogin(QString autostartDir = defaultAutostartDir(), QObject *parent = nullptr);

    QString entryPath() const;
    bool isEnabled() const override;
    // Writes the entry for the executable, creating the folder as needed.
    bool enable(const QString &executablePath);
    // Removes the entry; an absent entry counts as success.
    bool disable();
    // For the settings view: enables for this executable, or disables.
    bool setEnabled(bool enabled) override;

private:
    QString autostartDir;
};
