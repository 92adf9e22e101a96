#include "model/Settings.h"

#include "model/IniText.h"
#include "model/UnreadableBackup.h"

#include <QDateTime>
#include <QFile>
#include <QtDebug>

#include <utility>

namespace {

const QString keepConnectedKey = QStringLiteral("keepConnected");
const QString trayNoteDismissedKey = QStringLiteral("trayNoteDismissed");

// An INI file gives a written Boolean back as the text QSettings wrote for it.
std::optional<bool> storedBoolean(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == u"true")
            return true;
        if (text == u"false")
            return false;
    }
    return std::nullopt;
}

// Whether `kept` took a value other than its own.
bool takeNew(bool &kept, bool now)
{
    return std::exchange(kept, now) != now;
}

} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent),
      m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovlane"), QStringLiteral("Tovlane"))
{
    setUpTypedValues();
}

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(filePath, QSettings::IniFormat)
{
    setUpTypedValues();
}

QVariant Settings::value(const QString &key) const
{
    return m_settings.value(key);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    if (!m_settings.contains(key) || m_settings.value(key) != value)
        keepUnreadableAside();
    m_settings.setValue(key, value);
    save(key);
}

void Settings::remove(const QString &key)
{
    if (m_settings.contains(key))
        keepUnreadableAside();
    m_settings.remove(key);
    save(key);
}

std::optional<QByteArray> Settings::storedText(const QString &key) const
{
    QFile file(m_settings.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return iniValueText(file.readAll(), key.toUtf8());
}

void Settings::protectUnreadable(const QString &key, CanRead canRead)
{
    m_protected.insert(key, std::move(canRead));
}

bool Settings::keepConnected() const
{
    return storedBoolean(value(keepConnectedKey)).value_or(true);
}

void Settings::setKeepConnected(bool keepConnected)
{
    setValue(keepConnectedKey, keepConnected);
}

bool Settings::trayNoteDismissed() const
{
    return storedBoolean(value(trayNoteDismissedKey)).value_or(false);
}

void Settings::setTrayNoteDismissed(bool dismissed)
{
    setValue(trayNoteDismissedKey, dismissed);
}

void Settings::setUpTypedValues()
{
    protectUnreadable(keepConnectedKey, [](const Settings &settings) {
        return storedBoolean(settings.value(keepConnectedKey)).has_value();
    });
    m_keepConnected = keepConnected();
    m_trayNoteDismissed = trayNoteDismissed();
}

void Settings::announceTypedChange(const QString &key)
{
    if (key == keepConnectedKey && takeNew(m_keepConnected, keepConnected()))
        emit keepConnectedChanged();
    if (key == trayNoteDismissedKey && takeNew(m_trayNoteDismissed, trayNoteDismissed()))
        emit trayNoteDismissedChanged();
}

void Settings::keepUnreadableAside()
{
    for (auto entry = m_protected.cbegin(); entry != m_protected.cend(); ++entry) {
        if (!m_keptAside.contains(entry.key()) && m_settings.contains(entry.key()) && !entry.value()(*this)) {
            keepAside(entry.key());
            m_keptAside.insert(entry.key());
        }
    }
}

void Settings::keepAside(const QString &key) const
{
    const QString settingsPath = m_settings.fileName();
    const std::optional<QByteArray> text = storedText(key);
    if (text && existingBackup(settingsPath, *text))
        return;
    const std::optional<QString> copy =
        text ? writeBackup(settingsPath, *text, QDateTime::currentDateTime()) : std::nullopt;
    if (!copy) {
        qWarning().noquote()
            << QStringLiteral("Settings: the stored \"%1\" cannot be read and its text could not be kept").arg(key);
        return;
    }
    qWarning().noquote()
        << QStringLiteral("Settings: the stored \"%1\" cannot be read; its text is kept in %2").arg(key, *copy);
}

void Settings::save(const QString &key)
{
    // Written through at once, so nothing is left to flush at exit.
    m_settings.sync();
    emit changed(key);
    announceTypedChange(key);
}
