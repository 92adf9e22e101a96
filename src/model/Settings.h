#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// The application's user defaults (organization and application "Tovlane").
// Every write is saved at once and announced through changed(key); what QML
// reads, through the typed properties, announces real changes only.
class Settings : public QObject {
    Q_OBJECT
    // "keepConnected"; absent or not a Boolean counts as true.
    Q_PROPERTY(bool keepConnected READ keepConnected WRITE setKeepConnected NOTIFY keepConnectedChanged)
    // "trayNoteDismissed": OK was pressed on the windowed popover's note on the
    // tray; absent or not a Boolean counts as false.
    Q_PROPERTY(bool trayNoteDismissed READ trayNoteDismissed WRITE setTrayNoteDismissed NOTIFY trayNoteDismissedChanged)

public:
    // Whether the owner of a key can read its present stored value.
    using CanRead = std::function<bool(const Settings &)>;

    explicit Settings(QObject *parent = nullptr);
    // An INI file at the given path, for tests.
    explicit Settings(const QString &filePath, QObject *parent = nullptr);

    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // The key's value as its line in the file spells it; absent when no line sets it.
    std::optional<QByteArray> storedText(const QString &key) const;

    // Before any write that changes a value, a present value of `key` that
    // `canRead` rejects is copied beside the settings file (once per distinct
    // text) and a warning names the copy: QSettings rewrites every key on each
    // write, so any change may replace it.
    void protectUnreadable(const QString &key, CanRead canRead);

    bool keepConnected() const;
    void setKeepConnected(bool keepConnected);
    bool trayNoteDismissed() const;
    void setTrayNoteDismissed(bool dismissed);

signals:
    void changed(const QString &key);
    void keepConnectedChanged();
    void trayNoteDismissedChanged();

private:
    void setUpTypedValues();
    void announceTypedChange(const QString &key);
    void keepUnreadableAside();
    void keepAside(const QString &key) const;
    void save(const QString &key);

    QSettings m_settings;
    QHash<QString, CanRead> m_protected;
    // Kept aside in this run: QSettings' rewrite may since have garbled the text.
    QSet<QString> m_keptAside;
    // As the typed properties last announced them.
    bool m_keepConnected = true;
    bool m_trayNoteDismissed = false;
};
