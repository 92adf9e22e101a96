#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

// The application's user defaults (organization and application "Tovlane").
// Every write is saved at once and announced through changed(key).
class Settings : public QObject {
    Q_OBJECT

public:
    explicit Settings(QObject *parent = nullptr);
    // An INI file at the given path, for tests.
    explicit Settings(const QString &filePath, QObject *parent = nullptr);

    Q_INVOKABLE QVariant value(const QString &key) const;
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void remove(const QString &key);

    // "keepConnected"; absent or not a Boolean counts as true.
    bool keepConnected() const;

signals:
    void changed(const QString &key);

private:
    void save(const QString &key);

    QSettings m_settings;
};
