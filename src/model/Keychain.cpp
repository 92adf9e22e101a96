// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <libsecret/secret.h>

#include "model/Keychain.h"

#include "model/KeyringLog.h"

#include <QByteArray>
#include <QStringDecoder>

#include <memory>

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

std::optional<QString> takePassword(SecretValue *value)
{
    if (!value)
        return std::nullopt;
    gsize length = 0;
    const char *data = secret_value_get(value, &length);
    std::optional<QString> password = decodeUtf8(data, length);
    secret_value_unref(value);
    return password;
}

// The answer of one libsecret call. `alive` is false once the Keychain has
// gone: the result is still finished, so that nothing it holds leaks, and
// nothing else is done.
using Finish = std::function<void(GAsyncResult *result, bool alive)>;

struct PendingCall {
    GCancellable *cancellable;
    Finish finish;
};

gpointer pendingCall(GCancellable *cancellable, Finish finish)
{
    return new PendingCall{ G_CANCELLABLE(g_object_ref(cancellable)), std::move(finish) };
}

// Runs on the GUI thread: libsecret answers in the thread-default main
// context of the call, and every call is made on the GUI thread.
void callFinished(GObject *, GAsyncResult *result, gpointer data)
{
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall *>(data));
    const bool alive = !g_cancellable_is_cancelled(call->cancellable);
    call->finish(result, alive);
    g_object_unref(call->cancellable);
}

// True when the call succeeded; a failure is logged with the service's own
// words, which never hold the password.
bool succeeded(GError *error, const char *what)
{
    if (!error)
        return true;
    qCInfo(keyringLog, "the keyring did not %s a camera password: %s", what, error->message);
    g_error_free(error);
    return false;
}

} // namespace

Keychain::Keychain() : m_cancellable(g_cancellable_new())
{
}

Keychain::~Keychain()
{
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
}

void Keychain::read(const QString &account, ReadDone done)
{
    enqueue([this, account, done = std::move(done)] {
        const QByteArray accountText = account.toUtf8();
        secret_password_lookup(passwordSchema(), m_cancellable, callFinished,
                               pendingCall(m_cancellable,
                                           [this, done](GAsyncResult *result, bool alive) {
                                               GError *error = nullptr;
                                               std::optional<QString> password =
                                                   takePassword(secret_password_lookup_binary_finish(result, &error));
                                               if (!alive)
                                                   return g_clear_error(&error);
                                               // A failed or cancelled read counts as no password.
                                               if (!succeeded(error, "read"))
                                                   password.reset();
                                               done(password);
                                               startNext();
                                           }),
                               "service", serviceName, "account", accountText.constData(), nullptr);
    });
}

void Keychain::write(const std::optional<QString> &password, const QString &account, WriteDone done)
{
    enqueue([this, password = password.value_or(QString()), account, done = std::move(done)] {
        const QByteArray accountText = account.toUtf8();
        secret_password_clear(passwordSchema(), m_cancellable, callFinished,
                              pendingCall(m_cancellable,
                                          [this, password, account, done](GAsyncResult *result, bool alive) {
                                              GError *error = nullptr;
                                              // False without an error when there was nothing to delete.
                                              secret_password_clear_finish(result, &error);
                                              if (!alive)
                                                  return g_clear_error(&error);
                                              const bool cleared = succeeded(error, "delete");
                                              if (cleared && !password.isEmpty())
                                                  return store(password, account, done);
                                              done(cleared);
                                              startNext();
                                          }),
                              "service", serviceName, "account", accountText.constData(), nullptr);
    });
}

// The second half of a write: the operation is still running.
void Keychain::store(const QString &password, const QString &account, WriteDone done)
{
    const QByteArray accountText = account.toUtf8();
    const QByteArray bytes = password.toUtf8();
    SecretValue *value = secret_value_new(bytes.constData(), bytes.size(), textContentType);
    secret_password_store_binary(passwordSchema(), SECRET_COLLECTION_DEFAULT, itemLabel, value, m_cancellable,
                                 callFinished,
                                 pendingCall(m_cancellable,
                                             [this, done](GAsyncResult *result, bool alive) {
                                                 GError *error = nullptr;
                                                 // A prompt the user dismissed may fail without an error.
                                                 const bool stored = secret_password_store_finish(result, &error);
                                                 if (!alive)
                                                     return g_clear_error(&error);
                                                 done(succeeded(error, "store") && stored);
                                                 startNext();
                                             }),
                                 "service", serviceName, "account", accountText.constData(), nullptr);
    secret_value_unref(value);
}

bool Keychain::isPersistent() const
{
    return true;
}

void Keychain::enqueue(Operation operation)
{
    m_waiting.push_back(std::move(operation));
    if (!m_running)
        startNext();
}

// Starts the next waiting operation, if any; the one before has answered.
void Keychain::startNext()
{
    m_running = !m_waiting.empty();
    if (!m_running)
        return;
    Operation next = std::move(m_waiting.front());
    m_waiting.pop_front();
    next();
}
