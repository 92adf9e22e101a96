// The autostart entry, read back the way the desktop reads it: GLib's key
// file and shell-word parsers, and its desktop application loader.

// glib's headers use `signals` as a field name, which Qt defines as a macro:
// they come before any Qt header.
#include <gio/gdesktopappinfo.h>

#include "app/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What one entry file says, as GLib reads it. The defaults stand when the file does not load, so a
// test checks `loaded` before it trusts the rest.
struct EntryReading {
    bool loaded = false;
    QString type;
    QString name;
    bool autostartEnabled = false;
    QStringList execArguments;
    QString tryExec;
};

// Field codes aside, the Exec arguments as a launcher splits them.
QStringList execArguments(const char *exec)
{
    char **argv = nullptr;
    // Unbalanced quotes or an empty command make the parser fail. The empty list returned then
    // matches no expected path, so the comparing test fails.
    if (!g_shell_parse_argv(exec, nullptr, &argv, nullptr))
        return {};
    QStringList arguments;
    // GLib ends the array with a null pointer. The shell parser knows nothing of field codes, so a
    // doubled percent sign is still there after splitting: `/opt/100%%u/tovlane` becomes
    // `/opt/100%u/tovlane`.
    for (char **argument = argv; *argument; ++argument)
        arguments << QString::fromUtf8(*argument).replace(QStringLiteral("%%"), QStringLiteral("%"));
    g_strfreev(argv);
    return arguments;
}

// Takes ownership of a string GLib allocated. A null, as for a missing key, gives an empty
// QString, and g_free accepts null.
QString takeString(gchar *text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

EntryReading readEntry(const QString &path)
{
    EntryReading reading;
    GKeyFile *file = g_key_file_new();
    const char *group = G_KEY_FILE_DESKTOP_GROUP;
    reading.loaded = g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE, nullptr);
    if (reading.loaded) {
        reading.type = takeString(g_key_file_get_string(file, group, G_KEY_FILE_DESKTOP_KEY_TYPE, nullptr));
        reading.name =
            takeString(g_key_file_get_locale_string(file, group, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr));
        // A missing or malformed value also reads as false, so true proves that the key was
        // written.
        reading.autostartEnabled = g_key_file_get_boolean(file, group, "X-GNOME-Autostart-enabled", nullptr);
        // Two layers come off in turn: GKeyFile undoes the string-value escapes here, then the
        // shell parser undoes the quoting. For a quote in the path, `\\"` in the file becomes `\"`
        // and then `"`.
        gchar *exec = g_key_file_get_string(file, group, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        reading.execArguments = exec ? execArguments(exec) : QStringList();
        g_free(exec);
        reading.tryExec = takeString(g_key_file_get_string(file, group, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, nullptr));
    }
    g_key_file_free(file);
    return reading;
}

// The raw Exec line, before GKeyFile removes any escapes, so that a test can compare what is on
// disk. `TryExec=` does not match, because the key must start the line. The result is empty if the
// file cannot be opened or has no such line.
QString execLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line);
    }
    return {};
}

} // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT
private slots:
    void defaultFolderIsTheUsersAutostartFolder();
    void execQuotesThePath_data();
    void execQuotesThePath();
    void desktopLoadsTheEntryForThisExecutable();
    void enableAndDisable();
    void failuresReturnFalse_data();
    void failuresReturnFalse();
};

void TestLaunchAtLogin::defaultFolderIsTheUsersAutostartFolder()
{
    QTemporaryDir config;
    // This stays set for the rest of the process; the tests below pass their own folder instead of
    // relying on the default.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCOMPARE(LaunchAtLogin::defaultAutostartDir(), config.filePath(QStringLiteral("autostart")));
    QCOMPARE(LaunchAtLogin().entryPath(), config.filePath(QStringLiteral("autostart/tovlane.desktop")));
}

void TestLaunchAtLogin::execQuotesThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    // Backslashes are escaped twice: once inside the quotes, once as a string value.
    QTest::newRow("plain") << "/usr/bin/tovlane"
                           << R"(Exec="/usr/bin/tovlane")";
    QTest::newRow("space") << "/home/ann/My Apps/tovlane"
                           << R"(Exec="/home/ann/My Apps/tovlane")";
    // A quote becomes `\"` inside the quotes, then `\\"` as a string value. The one backslash
    // grows to two, then four. The apostrophe needs nothing within double quotes.
    QTest::newRow("quotes and backslash") << R"(/opt/it's "new"\tovlane)"
                                          << R"(Exec="/opt/it's \\"new\\"\\\\tovlane")";
    QTest::newRow("dollar and backtick") << "/opt/$HOME/`id`/tovlane"
                                         << R"(Exec="/opt/\\$HOME/\\`id\\`/tovlane")";
    // A single `%u` would be taken as a field code.
    QTest::newRow("percent") << "/opt/100%u/tovlane"
                             << R"(Exec="/opt/100%%u/tovlane")";
    // The path holds a real tab and newline, while the raw string expects backslash sequences.
    // They are escaped once only, as string values; a bare newline would end the Exec line.
    QTest::newRow("tab and newline") << "/opt/a\tb\nc/tovlane"
                                     << R"(Exec="/opt/a\tb\nc/tovlane")";
    QTest::newRow("non-ASCII") << "/home/zoë/Программы/tovlane"
                               << R"(Exec="/home/zoë/Программы/tovlane")";
}

// Checks both directions: the exact text written, and that parsing it gives back the path as one
// argument.
void TestLaunchAtLogin::execQuotesThePath()
{
    QFETCH(QString, path);
    QFETCH(QString, line);
    QTemporaryDir config;
    LaunchAtLogin launchAtLogin(config.filePath(QStringLiteral("autostart")));

    QVERIFY(launchAtLogin.enable(path));
    QCOMPARE(execLine(launchAtLogin.entryPath()), line);
    const EntryReading entry = readEntry(launchAtLogin.entryPath());
    QVERIFY(entry.loaded);
    QCOMPARE(entry.execArguments, QStringList{ path });
    // Other desktops (systemd's autostart generator) look only at TryExec.
    QCOMPARE(entry.tryExec, path);
}

void TestLaunchAtLogin::desktopLoadsTheEntryForThisExecutable()
{
    QTemporaryDir config;
    LaunchAtLogin launchAtLogin(config.filePath(QStringLiteral("autostart")));
    // No path is given here, so the entry has to name the running executable, which is this test.
    QVERIFY(launchAtLogin.setEnabled(true));

    const EntryReading entry = readEntry(launchAtLogin.entryPath());
    QCOMPARE(entry.type, QStringLiteral("Application"));
    QCOMPARE(entry.name, QStringLiteral("Tovlane"));
    QVERIFY(entry.autostartEnabled);
    QCOMPARE(entry.execArguments, QStringList{ QCoreApplication::applicationFilePath() });

    // GLib turns down entries that are not applications or whose program it cannot find.
    GDesktopAppInfo *info =
        g_desktop_app_info_new_from_filename(QFile::encodeName(launchAtLogin.entryPath()).constData());
    // The loader returns null for an entry it turns down; otherwise the caller owns the object and
    // must release it.
    QVERIFY(info);
    g_object_unref(info);
}

void TestLaunchAtLogin::enableAndDisable()
{
    QTemporaryDir config;
    // The folder does not exist yet on a fresh account.
    LaunchAtLogin launchAtLogin(config.filePath(QStringLiteral("new/autostart")));
    QVERIFY(!launchAtLogin.isEnabled());

    QVERIFY(launchAtLogin.enable(QStringLiteral("/usr/bin/old")));
    QVERIFY(launchAtLogin.isEnabled());
    // Enabling again replaces the entry, so a changed program path takes effect.
    QVERIFY(launchAtLogin.enable(QStringLiteral("/usr/bin/new")));
    QCOMPARE(readEntry(launchAtLogin.entryPath()).execArguments, QStringList{ "/usr/bin/new" });
    // Hidden files are listed too, so a temporary file left by either write would show up.
    QCOMPARE(QDir(config.filePath(QStringLiteral("new/autostart"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{ "tovlane.desktop" });

    QVERIFY(launchAtLogin.setEnabled(false));
    QVERIFY(!launchAtLogin.isEnabled());
    QVERIFY(!QFile::exists(launchAtLogin.entryPath()));
    QVERIFY2(launchAtLogin.disable(), "an absent entry is already disabled");
}

// `enabled` and `disabled` are the results expected from enable() and disable(). With no folder
// there is no entry either, so disable() still succeeds.
void TestLaunchAtLogin::failuresReturnFalse_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("disabled");
    // A file where the folder should be: the folder cannot be made, even by root.
    QTest::newRow("no folder") << "autostart" << false << true;
    // A non-empty folder where the entry should be: it can be neither replaced nor removed.
    QTest::newRow("entry blocked") << "autostart/tovlane.desktop/inside" << false << false;
}

void TestLaunchAtLogin::failuresReturnFalse()
{
    QFETCH(QString, blocker);
    QFETCH(bool, enabled);
    QFETCH(bool, disabled);
    QTemporaryDir config;
    const QString blockerPath = config.filePath(blocker);
    // Makes only the parents of the blocker. For the second row that turns `tovlane.desktop`
    // itself into a folder.
    QVERIFY(QDir().mkpath(QFileInfo(blockerPath).path()));
    QFile file(blockerPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    LaunchAtLogin launchAtLogin(config.filePath(QStringLiteral("autostart")));
    QCOMPARE(launchAtLogin.enable(QStringLiteral("/usr/bin/tovlane")), enabled);
    QCOMPARE(launchAtLogin.disable(), disabled);
    // The failed calls must not have cleared the obstacle away.
    QVERIFY(QFile::exists(blockerPath));
}

// No display is needed, but an application object is, for applicationFilePath().
QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launch_at_login.moc"
