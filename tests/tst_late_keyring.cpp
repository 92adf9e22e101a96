// A keyring that starts after the store: runs on a private session bus with no
// Secret Service and no service activation (keyring/run-without-keyring.sh),
// where the test starts and stops gnome-keyring-daemon itself.

// Before any Qt header, for glib's.
#include "support/KeyringDaemon.h"

#include "app/LaunchAtLogin.h"
#include "app/SettingsWindow.h"
#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/Keychain.h"
#include "model/LateKeyringStorage.h"
#include "model/PasswordStorageFactory.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "model/SubstreamFinder.h"
#include "support/StoredPasswords.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

constexpr int daemonTimeoutMs = KeyringDaemon::timeoutMs;

// A password left in the keyring by an earlier run, which then quits with its keyring.
bool storeInEarlierRun(const QString &password, const QString &account)
{
    KeyringDaemon daemon;
    if (!daemon.start())
        return false;
    // The daemon owns its name a moment before it answers.
    Keychain keychain;
    const bool stored = QTest::qWaitFor(
        [&] { return writePassword(keychain, password, account) && readPassword(keychain, account) == password; },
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
    QTRY_VERIFY2_WITH_TIMEOUT(!KeyringDaemon::serviceOwned(), "a keyring is already on the bus", daemonTimeoutMs);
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
    f.store.setCameras({ { id, QStringLiteral("Gate"), QStringLiteral("rtsp://127.0.0.1/"), QString() } });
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
    // An earlier password this run did not replace is read now.
    QTRY_COMPARE_WITH_TIMEOUT(f.store.password(id), expected, daemonTimeoutMs);
    const int readBack = !earlier.isEmpty() && typed.isEmpty() && !removed ? 1 : 0;
    QCOMPARE(revision.count(), readBack);
    QCOMPARE(f.store.passwordRevision(), revisionBefore + readBack);
    Keychain keychain;
    QTRY_COMPARE_WITH_TIMEOUT(readPassword(keychain, account),
                              expected.isEmpty() ? std::nullopt : std::optional<QString>(expected), daemonTimeoutMs);

    // Writes now go to the keyring.
    f.store.setPassword(QStringLiteral("later"), id);
    QTRY_COMPARE_WITH_TIMEOUT(readPassword(keychain, account), std::optional<QString>(QStringLiteral("later")),
                              daemonTimeoutMs);
    QVERIFY(writePassword(keychain, std::nullopt, account));
    QVERIFY(daemon.stop());
}

void TestLateKeyring::editorNoteGoesWhenTheKeyringComes()
{
    Fixture f;
    LaunchAtLogin launchAtLogin(f.dir.filePath(QStringLiteral("autostart")));
    CameraFinder finder(f.store, CameraFinder::Options());
    SubstreamFinder substreamFinder(f.store, SubstreamFinder::Options());
    StreamController stream;
    SettingsWindow window(f.store, f.settings, launchAtLogin, finder, substreamFinder, stream);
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
