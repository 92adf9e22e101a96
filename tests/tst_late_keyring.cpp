// A keyring that starts after the store: runs on a private session bus with no
// Secret Service and no service activation (keyring/run-without-keyring.sh),
// where the test starts and stops gnome-keyring-daemon itself.

// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <libsecret/secret.h>

#include "app/LaunchAtLogin.h"
#include "app/SettingsWindow.h"
#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/Keychain.h"
#include "model/LateKeyringStorage.h"
#include "model/PasswordStorageFactory.h"
#include "model/Settings.h"
#include "model/StreamController.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");
constexpr int daemonTimeoutMs = 15000;

bool secretServiceOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretServiceName);
}

// gnome-keyring-daemon on the test's bus. Its login keyring lives in the
// scratch XDG_DATA_HOME, so items stay from one start to the next.
class KeyringDaemon {
public:
    KeyringDaemon() = default;
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;
    ~KeyringDaemon() { stop(); }

    // Returns once the daemon runs, not once it answers.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!m_process.waitForStarted())
            return false;
        m_process.write("throwaway");
        m_process.closeWriteChannel();
        return true;
    }

    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (!m_process.waitForFinished(daemonTimeoutMs))
            return false;
        // As in a new process: libsecret keeps its connection to the daemon just stopped.
        secret_service_disconnect();
        return QTest::qWaitFor([] { return !secretServiceOwned(); }, daemonTimeoutMs);
    }

private:
    QProcess m_process;
};

// A password left in the keyring by an earlier run, which then quits with its keyring.
bool storeInEarlierRun(const QString &password, const QString &account)
{
    KeyringDaemon daemon;
    if (!daemon.start())
        return false;
    // The daemon owns its name a moment before it answers.
    const bool stored = QTest::qWaitFor(
        [&] {
            Keychain().set(password, account);
            return Keychain().get(account) == password;
        },
        daemonTimeoutMs);
    return daemon.stop() && stored;
}

// The store as the application opens it on a bus without a keyring.
struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath(QStringLiteral("Tovlane.conf")) };
    std::unique_ptr<PasswordStorage> passwords = openPasswordStorage();
    CameraStore store{ settings, *passwords };

    Fixture()
    {
        if (auto *late = dynamic_cast<LateKeyringStorage *>(passwords.get()))
            QObject::connect(late, &LateKeyringStorage::becamePersistent, &store,
                             &CameraStore::passwordStorageBecameAvailable);
    }
};

QQuickItem *shownItemNamed(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = shownItemNamed(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class TestLateKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void passwordsMoveIntoTheKeyring_data();
    void passwordsMoveIntoTheKeyring();
    void editorNoteGoesWhenTheKeyringComes();
};

void TestLateKeyring::initTestCase()
{
    if (!qEnvironmentVariableIsSet("TOVLANE_BUS_WITHOUT_KEYRING"))
        QFAIL("run through tests/keyring/run-without-keyring.sh, so that no keyring of the user's is touched");
}

void TestLateKeyring::init()
{
    QTRY_VERIFY2_WITH_TIMEOUT(!secretServiceOwned(), "a keyring is already on the bus", daemonTimeoutMs);
}

void TestLateKeyring::passwordsMoveIntoTheKeyring_data()
{
    QTest::addColumn<QString>("earlier"); // in the keyring from an earlier run; empty: none
    QTest::addColumn<QString>("typed"); // in this run before the keyring came; empty: none
    QTest::addColumn<bool>("removed"); // the camera was removed in this run
    QTest::addColumn<QString>("expected"); // in the keyring afterwards; empty: no item

    QTest::newRow("typed, nothing earlier") << QString() << QStringLiteral("typed") << false << QStringLiteral("typed");
    QTest::newRow("typed over an earlier item")
        << QStringLiteral("earlier") << QStringLiteral("typed") << false << QStringLiteral("typed");
    QTest::newRow("earlier item only") << QStringLiteral("earlier") << QString() << false << QStringLiteral("earlier");
    QTest::newRow("camera removed") << QStringLiteral("earlier") << QStringLiteral("typed") << true << QString();
}

void TestLateKeyring::passwordsMoveIntoTheKeyring()
{
    QFETCH(QString, earlier);
    QFETCH(QString, typed);
    QFETCH(bool, removed);
    QFETCH(QString, expected);
    const QUuid id = QUuid::createUuid();
    const QString account = uuidText(id);
    if (!earlier.isEmpty())
        QVERIFY(storeInEarlierRun(earlier, account));

    Fixture f;
    QVERIFY(dynamic_cast<LateKeyringStorage *>(f.passwords.get()));
    f.store.setPassword(typed, id);
    if (removed)
        f.store.remove(id);
    QVERIFY(!f.store.passwordStorageAvailable());
    QCOMPARE(f.store.password(id), removed ? QString() : typed); // an earlier item is unreadable yet

    QSignalSpy available(&f.store, &CameraStore::passwordStorageAvailableChanged);
    QSignalSpy revision(&f.store, &CameraStore::passwordRevisionChanged);
    const int revisionBefore = f.store.passwordRevision();
    KeyringDaemon daemon;
    QVERIFY(daemon.start());
    QTRY_VERIFY_WITH_TIMEOUT(f.store.passwordStorageAvailable(), daemonTimeoutMs);
    QCOMPARE(available.count(), 1);
    QCOMPARE(revision.count(), 1);
    QCOMPARE(f.store.passwordRevision(), revisionBefore + 1);
    QCOMPARE(f.store.password(id), expected);
    QCOMPARE(Keychain().get(account), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));

    // Reads and writes now go to the keyring: nothing of this run is left in memory.
    Keychain().set(std::nullopt, account);
    QCOMPARE(f.store.password(id), QString());
    f.store.setPassword(QStringLiteral("later"), id);
    QCOMPARE(Keychain().get(account), std::optional<QString>(QStringLiteral("later")));
    Keychain().set(std::nullopt, account);
    QVERIFY(daemon.stop());
}

void TestLateKeyring::editorNoteGoesWhenTheKeyringComes()
{
    Fixture f;
    LaunchAtLogin launchAtLogin(f.dir.filePath(QStringLiteral("autostart")));
    CameraFinder finder(f.store, CameraFinder::Options());
    StreamController stream;
    SettingsWindow window(f.store, f.settings, launchAtLogin, finder, stream);
    window.showAndRaise();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString noteName = QStringLiteral("passwordNote");
    QVERIFY(shownItemNamed(window.rootObject(), noteName));

    KeyringDaemon daemon;
    QVERIFY(daemon.start());
    QTRY_VERIFY_WITH_TIMEOUT(!shownItemNamed(window.rootObject(), noteName), daemonTimeoutMs);
    QVERIFY(daemon.stop());
}

QTEST_MAIN(TestLateKeyring)
#include "tst_late_keyring.moc"
