// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <gio/gio.h>

#include "model/PasswordStorageFactory.h"

#include "model/Keychain.h"
#include "model/LateKeyringStorage.h"
#include "model/MemoryPasswordStorage.h"

#include <QByteArray>

namespace {

// Enough for the bus to start a keyring daemon on demand.
constexpr int probeTimeoutMs = 5000;

// A private connection, so the answer follows the current environment rather
// than a bus connection the process may already share.
GDBusConnection *connectSessionBus()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return nullptr;
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                            | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address.constData(), flags, nullptr, nullptr, nullptr);
}

// Reading the service's collections proves a Secret Service is there, and
// starts one that the bus knows how to launch.
bool secretServiceAnswers(GDBusConnection *bus)
{
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, probeTimeoutMs, nullptr, nullptr);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

enum class SecretService { NoBus, Silent, Answers };

SecretService probeSecretService()
{
    GDBusConnection *bus = connectSessionBus();
    if (!bus)
        return SecretService::NoBus;
    const bool answers = secretServiceAnswers(bus);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return answers ? SecretService::Answers : SecretService::Silent;
}

} // namespace

std::unique_ptr<PasswordStorage> openPasswordStorage()
{
    switch (probeSecretService()) {
    case SecretService::Answers:
        return std::make_unique<Keychain>();
    case SecretService::Silent:
        return std::make_unique<LateKeyringStorage>();
    case SecretService::NoBus:
        break;
    }
    return std::make_unique<MemoryPasswordStorage>();
}
