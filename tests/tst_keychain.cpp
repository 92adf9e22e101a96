// Runs against a throw-away Secret Service: see keyring/run-with-keyring.sh.

// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <libsecret/secret.h>

#include "model/Camera.h"
#include "model/Keychain.h"
#include "model/MemoryPasswordStorage.h"
#include "model/PasswordStorageFactory.h"
#include "support/StoredPasswords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Has to equal the service attribute that Keychain uses: findItems() looks up what Keychain wrote,
// and Keychain has to find what storeForeignItem() made.
const char *const serviceName = "Tovlane camera password";

// Lets the same rows run against both storages, which must behave alike. Any kind other than
// "keychain" gives the memory storage.
std::unique_ptr<PasswordStorage> makeStorage(const QString &kind)
{
    if (kind == u"keychain")
        return std::make_unique<Keychain>();
    return std::make_unique<MemoryPasswordStorage>();
}

// A random account per call keeps rows and repeated runs from meeting each other's items in the
// keyring.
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
    // The table has no destroy functions and only borrows its keys and values, so accountText must
    // live until the search is done.
    GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, gpointer("service"), gpointer(serviceName));
    g_hash_table_insert(attributes, gpointer("account"), gpointer(accountText.constData()));
    // Without SECRET_SEARCH_ALL the search stops at one match and a duplicate item would go
    // unnoticed; the secrets are there to read only if they are unlocked and loaded.
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    // With no error argument, a failed search gives a null list and looks the same as no match.
    GList *items = secret_service_search_sync(nullptr, nullptr, attributes, flags, nullptr, nullptr);
    g_hash_table_unref(attributes);

    QList<FoundItem> found;
    for (GList *node = items; node; node = node->next) {
        auto *item = SECRET_ITEM(node->data);
        gchar *label = secret_item_get_label(item);
        SecretValue *value = secret_item_get_secret(item);
        gsize length = 0;
        const char *data = value ? secret_value_get(value, &length) : nullptr;
        // Both strings are copied here, so the label and the value can be released right after. An
        // item without a secret gives an empty byte array.
        found.append({ QString::fromUtf8(label), QByteArray(data, qsizetype(length)) });
        if (value)
            secret_value_unref(value);
        g_free(label);
    }
    // The caller owns the list and a reference to each item, and this releases both.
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
    // The length is passed explicitly, so the secret may hold bytes that are not valid UTF-8, as
    // readsItemsOfOtherTools() needs.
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
    // The old state is saved in the initializer list, before the body changes the variable. The
    // name is kept as a pointer, so it must outlive the object; a string literal does.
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
    // A copy would restore the variable a second time, perhaps after someone else had changed it.
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    // Tells a variable that was unset from one set to an empty value, so that the destructor can
    // bring back either.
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
    void callsReturnAtOnceAndAnswerInOrder();
    void answersStopWithTheKeychain();
    void factoryProbesTheSessionBus_data();
    void factoryProbesTheSessionBus();
};

void TestKeychain::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so none of them writes to
    // a keyring when the variable is missing.
    if (!qEnvironmentVariableIsSet("TOVLANE_THROWAWAY_KEYRING"))
        QFAIL("run through tests/keyring/run-with-keyring.sh, so that the user's own keyring stays untouched");
    // The factory falls back to memory when no service answers, so persistence shows that the
    // keyring is really there.
    const auto storage = openPasswordStorage();
    QVERIFY2(storage->isPersistent(), "the throw-away Secret Service does not answer");
}

void TestKeychain::roundTrip_data()
{
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("password");

    for (const char *storage : { "keychain", "memory" }) {
        // Adds a row with its storage column filled and returns it, so the caller streams in only
        // the remaining columns. Five passwords for two storages give ten rows.
        const auto row = [storage](const char *name) -> QTestData & {
            return QTest::addRow("%s, %s", storage, name) << storage;
        };
        row("ASCII") << QStringLiteral("s3cret!");
        row("non-ASCII") << QStringLiteral("pässwörd 密码 🔑");
        // A UTF-8 decoder may take a leading U+FEFF for a byte order mark and drop it; the
        // password has to come back with it.
        row("leading U+FEFF") << QStringLiteral("\uFEFFsecret");
        // The explicit length of 3 keeps the NUL and the "b"; without it the string would end
        // after "a".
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

    QVERIFY(writePassword(*passwords, password, account));
    QCOMPARE(readPassword(*passwords, account), std::optional<QString>(password));
    // Items in the keyring outlive the Keychain object, so the test removes its own.
    QVERIFY(writePassword(*passwords, std::nullopt, account));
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
        // QVariant(QString()) is valid and reaches write as a present but empty password, while
        // QVariant() becomes nullopt. Both have to delete the item.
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

    QCOMPARE(readPassword(*passwords, account), std::nullopt);
    QVERIFY(writePassword(*passwords, QStringLiteral("old"), account));
    // A second account under the same service shows that replacing and deleting touch only the
    // account they are given.
    QVERIFY(writePassword(*passwords, QStringLiteral("neighbour's"), neighbour));

    QVERIFY(writePassword(*passwords, second.isValid() ? std::optional<QString>(second.toString()) : std::nullopt,
                          account));

    QCOMPARE(readPassword(*passwords, account),
             expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);
    QCOMPARE(readPassword(*passwords, neighbour), std::optional<QString>(QStringLiteral("neighbour's")));
    QVERIFY(writePassword(*passwords, std::nullopt, account));
    QVERIFY(writePassword(*passwords, std::nullopt, neighbour));
}

void TestKeychain::keepsOneItemWithServiceAccountAndLabel()
{
    Keychain keychain;
    const QString account = freshAccount();

    QVERIFY(writePassword(keychain, QStringLiteral("first"), account));
    QVERIFY(writePassword(keychain, QStringLiteral("ünïcode"), account));

    // Looks past Keychain at the stored item itself: the second write must have replaced the first
    // item, not added another beside it.
    const QList<FoundItem> items = findItems(account);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().label, QStringLiteral("Tovlane camera password"));
    QCOMPARE(items.first().secret, QStringLiteral("ünïcode").toUtf8());

    QVERIFY(writePassword(keychain, QString(), account));
    QVERIFY(findItems(account).isEmpty());
}

void TestKeychain::readsItemsOfOtherTools_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QVariant>("expected"); // null: absent

    QTest::newRow("UTF-8 text") << QByteArray("caf\xc3\xa9") << QVariant(QStringLiteral("café"));
    // In UTF-8, 0xE9 opens a three-byte sequence, and the space after it cannot continue one.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9 noir") << QVariant();
    QTest::newRow("stray byte") << QByteArray("pw\xff") << QVariant();
    // The first two bytes of a three-byte sequence, such as E2 82 AC for the euro sign, with the
    // last one missing.
    QTest::newRow("truncated sequence") << QByteArray("pw\xe2\x82") << QVariant();
}

void TestKeychain::readsItemsOfOtherTools()
{
    QFETCH(QByteArray, secret);
    QFETCH(QVariant, expected);
    Keychain keychain;
    const QString account = freshAccount();
    QVERIFY(storeForeignItem(account, secret));

    // A secret that is not valid UTF-8 must read as absent, not as text with replacement
    // characters.
    QCOMPARE(readPassword(keychain, account),
             expected.isValid() ? std::optional<QString>(expected.toString()) : std::nullopt);

    // Deleting goes by the attributes, so it has to work for an item whose secret could not be
    // read.
    QVERIFY(writePassword(keychain, std::nullopt, account));
    QVERIFY(findItems(account).isEmpty());
}

// Nothing waits on the Secret Service: each call returns before its answer,
// which comes on the calling (GUI) thread, and the calls run in the order made,
// so a read sees the writes before it.
void TestKeychain::callsReturnAtOnceAndAnswerInOrder()
{
    Keychain keychain;
    const QString account = freshAccount();
    QStringList answers;
    // On the wrong thread QCOMPARE returns from the lambda before the answer is noted, so the list
    // compared below stays short as well.
    const auto answered = [&](const QString &what) {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        answers << what;
    };

    keychain.write(QStringLiteral("first"), account,
                   [&](bool stored) { answered(stored ? "stored first" : "refused"); });
    keychain.write(QStringLiteral("second"), account,
                   [&](bool stored) { answered(stored ? "stored second" : "refused"); });
    keychain.read(account, [&](const std::optional<QString> &password) { answered(password.value_or("none")); });
    keychain.write(std::nullopt, account, [&](bool stored) { answered(stored ? "deleted" : "refused"); });
    // The event loop has not run since the first call, so an answer here would mean that a
    // callback was called from within write() or read().
    QVERIFY(answers.isEmpty());

    // Runs the event loop until the list matches or the time is up. The read gives "second": it
    // comes after both writes and before the deletion.
    QTRY_COMPARE(answers, (QStringList{ "stored first", "stored second", "second", "deleted" }));
    QVERIFY(findItems(account).isEmpty());
}

void TestKeychain::answersStopWithTheKeychain()
{
    const QString account = freshAccount();
    // Declared outside the inner scope, so it is still there to be set if the callback runs after
    // its Keychain is gone.
    bool answered = false;
    {
        Keychain gone;
        gone.write(QStringLiteral("never told"), account, [&](bool) { answered = true; });
    }
    // The call made before is answered by the service before this one.
    Keychain keychain;
    // Only the wait for the answer matters here, so the password read is not checked.
    readPassword(keychain, account);
    QVERIFY(!answered);
    // The abandoned write may still have reached the service, so its item is removed.
    QVERIFY(writePassword(keychain, std::nullopt, account));
}

void TestKeychain::factoryProbesTheSessionBus_data()
{
    QTest::addColumn<bool>("keepBus");
    QTest::addColumn<QByteArray>("address"); // empty: variable unset
    QTest::addColumn<bool>("persistent");

    QTest::newRow("keyring on the bus") << true << QByteArray() << true;
    // The test puts the path of a new, empty temporary directory in place of %1, so nothing
    // listens at that address.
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
    // Stays empty when the bus is kept. Being declared before the storage, it is destroyed after
    // it, so the variable is restored only once the storage is gone.
    std::optional<ScopedEnvironment> environment;
    if (!keepBus) {
        // Built in place, as the class cannot be copied. An empty address becomes nullopt, which
        // unsets the variable.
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
    // The concrete type must agree with isPersistent(): a Keychain when the bus answers, a
    // MemoryPasswordStorage otherwise.
    QCOMPARE(dynamic_cast<Keychain *>(storage.get()) != nullptr, persistent);
    QCOMPARE(dynamic_cast<MemoryPasswordStorage *>(storage.get()) != nullptr, !persistent);
}

// Needs no display, but still creates the QCoreApplication whose thread and event loop the
// asynchronous answers depend on.
QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
