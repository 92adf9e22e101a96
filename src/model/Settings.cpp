#include "model/Settings.h"

#include <optional>

namespace {

const QString keepConnectedKey = QStringLiteral("keepConnected");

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

} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovlane"), QStringLiteral("Tovlane"))
{
}

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_settings(filePath, QSettings::IniFormat)
{
}

QVariant Settings::value(const QString &key) const
{
    return m_settings.value(key);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    save(key);
}

void Settings::remove(const QString &key)
{
    m_settings.remove(key);
    save(key);
}

bool Settings::keepConnected() const
{
    return storedBoolean(value(keepConnectedKey)).value_or(true);
}

void Settings::save(const QString &key)
{
    // Written through at once, so nothing is left to flush at exit.
    m_settings.sync();
    emit changed(key);
}
