// Runs against a throw-away Secret Service: see keyring/run-with-keyring.sh.

// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <libsecret/secret.h>

#include "model/Camera.h"
#include "model/Keychain.h"
#include "model/MemoryPasswordStorage.h"
#include "model/PasswordStorageFactory.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const char *const serviceName = "Tovlane camera password";

std::unique_ptr<PasswordStorage> makeStorage(const QString &kind)
{
    if (kind == u"keychain")
        return std::make_unique<Keychain>();
    return std::make_unique<MemoryPasswordStorage>();
}

QString freshAccount()
{
    return uuidText(QUuid::createUuid());
}

struct FoundItem {
    QString label;
    QByteArray secret;
};

// Every item of the service for the account, read straight from the Secret Service.
QList<FoundItem> findItems(const QString &account)
{
    const QByteArray accountText = account.toUtf8();
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, gpointer("service"), gpointer(serviceName));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(accountText.constData()));
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList *items = secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, nullptr);
    g_hash_table_unref(attributes);

    QList<FoundItem> found;
    for (GList *node = items; node; node = node->next) {
        auto *item = SECRET_ITEM(node->data);
        gchar *label = secret_item_get_label(item);
        SecretValue *value = secret_item_get_secret(item);
        gsize length = 0;
        const char *data = value ? secret_value_get(value, &length) : nullptr;
        found.append({ QString::fromUtf8(label), QByteArray(data, qsizetype(length)) });
        if (value)
            secret_value_unref(value);
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

// An item with the same attributes, as another tool (secret-tool) would make it.
bool storeForeignItem(const QString &account, const QByteArray &secret)
{
    const QByteArray accountText = account.toUtf8();
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, gpointer("service"), gpointer(serviceName));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(accountText.constData()));
    SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    const bool stored = secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                  "stored by another tool", value, nullptr, nullptr);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    return stored;
}

// Sets or clears an environment variable until the end of the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void setReplacesOrDeletes_data();
    void setReplacesOrDeletes();
    void keepsOneItemWithServiceAccountAndLabel();
    void readsItemsOfOtherTools_data();
    void readsItemsOfOtherTools();
    void factoryProbesTheSessionBus_data();
    void factoryProbesTheSessionBus();
};

void TestKeychain::initTestCase()
{
    if (!qEnvironmentVariableIsSet("TOVLANE_THROWAWAY_KEYRING"))
        QFAIL("run through tests/keyring/run-with-keyring.sh, so that the user's own keyring stays untouched");
    const auto storage = openPasswordStorage();
    QVERIFY2(storage->isPersistent(), "the throw-away Secret Service does not answer");
}

void TestKeychain::roundTrip_data()
{
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("password");

    for (const char *storage : { "keychain", "memory" }) {
        const auto row = [storage](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", storage, name) << storage;
        };
        row("ASCII") << QStringLiteral("s3cret!");
        row("non-ASCII") << QStringLiteral("pässwörd 密码 🔑");
        row("leading U+FEFF") << QStringLiteral("\uFEFFsecret");
        row("embedded NUL") << QString::fromUtf16(u"a\0b", 3);
        row("spaces and quotes") << QStringLiteral(" \"pass word\" ");
    }
}

void TestKeychain::roundTrip()
{
    QFETCH(QString, storage);
    QFETCH(QString, password);
    const auto passwords = makeStorage(storage);
    const QString account = freshAccount();

    passwords->set(password, account);
    QCOMPARE(passwords->get(account), std::optional<QString>(password));
    passwords->set(std::nullopt, account);
}

void TestKeychain::setReplacesOrDeletes_data()
{
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QVariant>("second"); // null: absent
    QTest::addColumn<QVariant>("expected"); // null: absent

    for (const char *storage : { "keychain", "memory" }) {
        const auto row = [storage](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", storage, name) << storage;
        };
        row("replaced") << QVariant("new") << QVariant("new");
        row("empty deletes") << QVariant(QString()) << QVariant();
        row("absent deletes") << QVariant() << QVariant();
    }
}

void TestKeychain::setReplacesOrDeletes()
{
    QFETCH(QString, storage);
    QFETCH(QVariant, second);
    QFETCH(QVariant, expected);
    const auto passwords = makeStorage(storage);
    const QString account = freshAccount();
    const QString neighbour = freshAccount();

    QCOMPARE(passwords->get(account), std::nullopt);
    passwords->set(QStringLiteral("old"), account);
    passwords->set(QStringLiteral("neighbour's"), neighbour);

    passwords->set(second.isValid() ? std::optional<QString>(second.toString()) : std::nullopt, account);

    QCOMPARE(passwords->get(account), expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
    QCOMPARE(passwords->get(neighbour), std::optional<QString>(QStringLiteral("neighbour's")));
    passwords->set(std::nullopt, account);
    passwords->set(std::nullopt, neighbour);
}

void TestKeychain::keepsOneItemWithServiceAccountAndLabel()
{
    Keychain keychain;
    const QString account = freshAccount();

    keychain.set(QStringLiteral("first"), account);
    keychain.set(QStringLiteral("ünïcode"), account);

    const QList<FoundItem> items = findItems(account);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().label, QStringLiteral("Tovlane camera password"));
    QCOMPARE(items.first().secret, QStringLiteral("ünïcode").toUtf8());

    keychain.set(QString(), account);
    QVERIFY(findItems(account).isEmpty());
}

void TestKeychain::readsItemsOfOtherTools_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QVariant>("expected"); // null: absent

    QTest::newRow("UTF-8 text") << QByteArray("caf\xc3\xa9") << QVariant(QStringLiteral("café"));
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9 noir") << QVariant();
    QTest::newRow("stray byte") << QByteArray("pw\xff") << QVariant();
    QTest::newRow("truncated sequence") << QByteArray("pw\xe2\x82") << QVariant();
}

void TestKeychain::readsItemsOfOtherTools()
{
    QFETCH(QByteArray, secret);
    QFETCH(QVariant, expected);
    Keychain keychain;
    const QString account = freshAccount();
    QVERIFY(storeForeignItem(account, secret));

    QCOMPARE(keychain.get(account), expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);

    keychain.set(std::nullopt, account);
    QVERIFY(findItems(account).isEmpty());
}

void TestKeychain::factoryProbesTheSessionBus_data()
{
    QTest::addColumn<bool>("keepBus");
    QTest::addColumn<QByteArray>("address"); // empty: variable unset
    QTest::addColumn<bool>("persistent");

    QTest::newRow("keyring on the bus") << true << QByteArray() << true;
    QTest::newRow("dead socket") << false << QByteArray("unix:path=%1/bus") << false;
    QTest::newRow("no session bus") << false << QByteArray() << false;
}

void TestKeychain::factoryProbesTheSessionBus()
{
    QFETCH(bool, keepBus);
    QFETCH(QByteArray, address);
    QFETCH(bool, persistent);
    QTemporaryDir nowhere;
    QVERIFY(nowhere.isValid());
    std::optional<ScopedEnvironment> environment;
    if (!keepBus) {
        environment.emplace("DBUS_SESSION_BUS_ADDRESS",
                            address.isEmpty()
                                ? std::nullopt
                                : std::optional<QByteArray>(QString::fromLatin1(address).arg(nowhere.path()).toUtf8()));
    }

    QElapsedTimer timer;
    timer.start();
    const auto storage = openPasswordStorage();
    QVERIFY2(timer.elapsed() < 3000, "the probe must fail fast without a bus");

    QCOMPARE(storage->isPersistent(), persistent);
    QCOMPARE(dynamic_cast<Keychain *>(storage.get()) != nullptr, persistent);
    QCOMPARE(dynamic_cast<MemoryPasswordStorage *>(storage.get()) != nullptr, !persistent);
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
