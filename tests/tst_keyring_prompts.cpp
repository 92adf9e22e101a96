// A keyring that has to ask the user: runs on a private session bus with no
// Secret Service (keyring/run-without-keyring.sh), where the test starts
// gnome-keyring-daemon with no keyring unlocked, and a system prompter that
// answers its prompts by script (keyring/scripted-prompter.py), or none.

// Before any Qt header, for glib's.
#include "support/KeyringDaemon.h"

#include "app/StreamScheduler.h"
#include "model/CameraStore.h"
#include "model/Keychain.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "support/ManualRetryTimer.h"
#include "support/StoredPasswords.h"

#include <QAbstractEventDispatcher>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int promptTimeoutMs = 15000;

// The system prompter gnome-keyring-daemon asks, counting the prompts it shows.
class ScriptedPrompter {
public:
    ScriptedPrompter() = default;
    ScriptedPrompter(const ScriptedPrompter &) = delete;
    ScriptedPrompter &operator=(const ScriptedPrompter &) = delete;
    ~ScriptedPrompter()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }

    // Returns once it owns its bus name.
    bool start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), QStringList{ TOVLANE_PROMPTER } + arguments);
        return m_process.waitForStarted()
            && QTest::qWaitFor([this] { return readLines().contains("ready"); }, KeyringDaemon::timeoutMs);
    }

    int prompts()
    {
        readLines();
        return int(m_lines.count(QByteArray("prompt password")) + m_lines.count(QByteArray("prompt confirm")));
    }

private:
    const QList<QByteArray> &readLines()
    {
        while (m_process.canReadLine())
            m_lines << m_process.readLine().trimmed();
        return m_lines;
    }

    QProcess m_process;
    QList<QByteArray> m_lines;
};

QString refusedURL()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort());
}

// Tovlane's password path from the store to the stream, on the keyring of the
// test's bus; a second one on the same settings is the next start.
struct Viewer {
    Settings settings;
    Keychain keychain;
    CameraStore store{ settings, keychain };
    StreamController stream{ std::make_unique<ManualRetryTimer>() }; // a refused connection is not retried
    StreamController mainStream{ std::make_unique<ManualRetryTimer>() };
    ManualRetryTimer *debounce = new ManualRetryTimer;
    StreamScheduler scheduler{ store,
                               settings,
                               stream,
                               mainStream,
                               [] { return ViewsOpen(); }, // keepConnected keeps the stream
                               std::unique_ptr<RetryTimer>(debounce),
                               std::make_unique<ManualRetryTimer>(),
                               std::make_unique<ManualRetryTimer>() };

    explicit Viewer(const QString &settingsPath) : settings(settingsPath) { }

    void settle()
    {
        if (debounce->isPending())
            debounce->fire();
    }

    std::optional<QString> streamPassword() const
    {
        const std::optional<StreamConfig> config = stream.config();
        return config ? std::optional<QString>(config->password) : std::nullopt;
    }

    // Key by key into the camera's password field, and Enter.
    void typePassword(const QUuid &id, const QString &password)
    {
        for (qsizetype length = 1; length <= password.size(); ++length) {
            store.typePassword(uuidText(id), password.left(length));
            settle();
        }
        store.finishEditing();
        settle();
    }
};

} // namespace

class TestKeyringPrompts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedKeyringKeepsThePasswordForTheRun_data();
    void refusedKeyringKeepsThePasswordForTheRun();
    void acceptedPromptStoresAndTheNextStartReadsIt();

private:
    const Camera camera{ QUuid::createUuid(), QStringLiteral("Gate"), refusedURL(), QStringLiteral("viewer") };
};

void TestKeyringPrompts::initTestCase()
{
    if (!qEnvironmentVariableIsSet("TOVLANE_BUS_WITHOUT_KEYRING"))
        QFAIL("run through tests/keyring/run-without-keyring.sh, so that no keyring of the user's is touched");
    // libsecret answers in GLib's main context, which only a GLib dispatcher runs.
    QVERIFY(QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"));
}

void TestKeyringPrompts::init()
{
    QTRY_VERIFY2_WITH_TIMEOUT(!KeyringDaemon::serviceOwned(), "a keyring is already on the bus",
                              KeyringDaemon::timeoutMs);
}

void TestKeyringPrompts::refusedKeyringKeepsThePasswordForTheRun_data()
{
    QTest::addColumn<bool>("prompter");

    // The keyring does not exist yet: the daemon asks for its password, and the user cancels.
    QTest::newRow("prompt cancelled") << true;
    // No default collection, and nobody to ask for one.
    QTest::newRow("nobody to ask") << false;
}

void TestKeyringPrompts::refusedKeyringKeepsThePasswordForTheRun()
{
    QFETCH(bool, prompter);
    ScriptedPrompter cancelling;
    if (prompter)
        QVERIFY(cancelling.start({ QStringLiteral("cancel") }));
    KeyringDaemon daemon;
    QVERIFY(daemon.start(KeyringDaemon::Login::asked, true));
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("Tovlane.conf"));
    {
        Viewer viewer(settingsPath);
        viewer.store.setCameras({ camera });
        QTRY_VERIFY(viewer.store.passwordKnown(camera.id));
        viewer.settle();
        QCOMPARE(viewer.streamPassword(), QString());

        viewer.typePassword(camera.id, QStringLiteral("s3cret"));
        // The stream has it from memory at once; the keyring answers later.
        QCOMPARE(viewer.streamPassword(), QStringLiteral("s3cret"));
        QTRY_COMPARE_WITH_TIMEOUT(viewer.store.unstoredPasswords(), QStringList{ uuidText(camera.id) },
                                  promptTimeoutMs);
        QCOMPARE(cancelling.prompts(), prompter ? 1 : 0);

        // Leaving the field after Enter ends the same edit: no second prompt.
        viewer.store.finishEditing();
        viewer.settle();
        QCOMPARE(readPassword(viewer.keychain, uuidText(camera.id)), std::nullopt); // after any write of before
        QCOMPARE(cancelling.prompts(), prompter ? 1 : 0);
        QCOMPARE(viewer.streamPassword(), QStringLiteral("s3cret"));
    }

    // Kept only until Tovlane quits.
    Viewer next(settingsPath);
    QTRY_VERIFY(next.store.passwordKnown(camera.id));
    QCOMPARE(next.store.password(camera.id), QString());
    QVERIFY(daemon.stop());
}

// Making the keyring asks for its password and a confirmation; unlocking it at
// the next start asks again. The GUI thread runs on while the user answers,
// and the stream waits for a password that is still being read.
void TestKeyringPrompts::acceptedPromptStoresAndTheNextStartReadsIt()
{
    ScriptedPrompter accepting;
    QVERIFY(accepting.start({ QStringLiteral("accept"), QStringLiteral("throwaway"), QStringLiteral("--delay-ms"),
                              QStringLiteral("800") }));
    KeyringDaemon daemon;
    QVERIFY(daemon.start(KeyringDaemon::Login::asked, true));
    QTemporaryDir dir;
    const QString settingsPath = dir.filePath(QStringLiteral("Tovlane.conf"));
    {
        Viewer viewer(settingsPath);
        viewer.store.setCameras({ camera });
        QTRY_VERIFY(viewer.store.passwordKnown(camera.id));
        viewer.typePassword(camera.id, QStringLiteral("s3cret"));
        QCOMPARE(viewer.streamPassword(), QStringLiteral("s3cret"));

        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(10);
        QTRY_COMPARE_WITH_TIMEOUT(accepting.prompts(), 1, promptTimeoutMs);
        const int ticksBefore = ticks;
        QTRY_VERIFY(ticks >= ticksBefore + 10);
        QCOMPARE(accepting.prompts(), 1); // still answering the first prompt

        QCOMPARE(readPassword(viewer.keychain, uuidText(camera.id)), QStringLiteral("s3cret"));
        QCOMPARE(accepting.prompts(), 2);
        QCOMPARE(viewer.store.unstoredPasswords(), QStringList());
    }

    // The next start finds the keyring locked: unlocking it prompts.
    QVERIFY(daemon.stop());
    QVERIFY(daemon.start(KeyringDaemon::Login::asked, true));
    Viewer next(settingsPath);
    next.scheduler.updateStream();
    QVERIFY(!next.store.passwordKnown(camera.id));
    QCOMPARE(next.stream.config(), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(next.streamPassword(), QStringLiteral("s3cret"), promptTimeoutMs);
    QCOMPARE(accepting.prompts(), 3);
    QVERIFY(daemon.stop());
}

QTEST_MAIN(TestKeyringPrompts)
#include "tst_keyring_prompts.moc"
