// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <libsecret/secret.h>

#include "model/Keychain.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

const char *const serviceName = "Tovlane camera password";
const char *const itemLabel = "Tovlane camera password";
const char *const textContentType = "text/plain";

// Items are matched by their attributes only, so an item made by another tool
// with the same service and account is found too.
const SecretSchema *passwordSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tovlane.CameraPassword";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &schema;
}

std::optional<QString> decodeUtf8(const char *data, gsize length)
{
    // Stateless: a sequence cut off at the end is an error, not pending input.
    // A leading U+FEFF belongs to the password, it is no byte order mark here.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(QByteArrayView(data, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> Keychain::get(const QString &account) const
{
    const QByteArray accountText = account.toUtf8();
    SecretValue *value = secret_password_lookup_binary_sync(passwordSchema(), nullptr, nullptr, "service", serviceName,
                                                            "account", accountText.constData(), nullptr);
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const char *data = secret_value_get(value, &length);
    std::optional<QString> password = decodeUtf8(data, length);
    secret_value_unref(value);
    return password;
}

void Keychain::set(const std::optional<QString> &password, const QString &account)
{
    const QByteArray accountText = account.toUtf8();
    secret_password_clear_sync(passwordSchema(), nullptr, nullptr, "service", serviceName, "account",
                               accountText.constData(), nullptr);
    if (!password || password->isEmpty())
        return;
    const QByteArray bytes = password->toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), textContentType);
    secret_password_store_binary_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, itemLabel, value, nullptr, nullptr,
                                      "service", serviceName, "account", accountText.constData(), nullptr);
    secret_value_unref(value);
}

bool Keychain::isPersistent() const
{
    return true;
}
