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
// Every write is saved at once and announced through changed(key).
class Settings : public QObject {
    Q_OBJECT

public:
    // Whether the owner of a key can read its present stored value.
    using CanRead = std::function<bool(const Settings &)>;

    explicit Settings(QObject *parent = nullptr);
    // An INI file at the given path, for tests.
    explicit Settings(const QString &filePath, QObject *parent = nullptr);

    Q_INVOKABLE QVariant value(const QString &key) const;
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void remove(const QString &key);

    // The key's value as its line in the file spells it; absent when no line sets it.
    std::optional<QByteArray> storedText(const QString &key) const;

    // Before any write that changes a value, a present value of `key` that
    // `canRead` rejects is copied beside the settings file (once per distinct
    // text) and a warning names the copy: QSettings rewrites every key on each
    // write, so any change may replace it.
    void protectUnreadable(const QString &key, CanRead canRead);

    // "keepConnected"; absent or not a Boolean counts as true.
    bool keepConnected() const;

signals:
    void changed(const QString &key);

private:
    void protectKeepConnected();
    void keepUnreadableAside();
    void keepAside(const QString &key) const;
    void save(const QString &key);

    QSettings m_settings;
    QHash<QString, CanRead> m_protected;
    // Kept aside in this run: QSettings' rewrite may since have garbled the text.
    QSet<QString> m_keptAside;
};
