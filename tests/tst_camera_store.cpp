/*
 * Checks the camera store, the settings beneath it and the backup of unreadable values against a
 * real INI file in a temporary directory. A test usually seeds that file and a scripted password
 * storage, opens a store on them, acts on the store, and then reads the file and the storage
 * directly rather than trusting what the store reports. Opening the store again on the same file
 * stands for a restart. Time and the keyring are under the tests' control: the typing pause ends
 * when a test fires it, and password answers can be held back or refused. Expected warnings have
 * to be announced to QTest before the call that logs them.
 */
#include "model/CameraStore.h"
#include "model/IniText.h"
#include "model/Settings.h"
#include "model/UnreadableBackup.h"
#include "support/CameraFields.h"
#include "support/ManualRetryTimer.h"
#include "support/ScriptedPasswordStorage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The constants are compared as UUID values, so the braces and the lower case here don't matter;
// the text constants below hold the one form the store writes.
const QUuid frontID = QUuid::fromString(QStringLiteral("{0b6f7a4e-51c4-4c8e-9d2a-3f1e5b7c9a01}"));
const QUuid gateID = QUuid::fromString(QStringLiteral("{9e2d4c6b-8a0f-4b1d-a3e5-c7f9b1d3e502}"));
const QUuid yardID = QUuid::fromString(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));
// Upper case, no braces: the form of an id in the list, in the selection, in certificate keys and
// in password keys. Tests build keys from it directly, so a change of the stored form breaks them
// on purpose.
const QString frontText = QStringLiteral("0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01");
const QString gateText = QStringLiteral("9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502");

// Untidy by design: the fields come in different orders, the second id is in lower case and one
// field is unknown. A reader must accept all of this, and a rewrite by the store cannot reproduce
// these bytes by accident.
const QByteArray twoCamerasJSON = R"([
    {"username": "admin", "url": "rtsp://10.0.0.2/live", "name": "Front", "id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01"},
    {"id": "9e2d4c6b-8a0f-4b1d-a3e5-c7f9b1d3e502", "name": "Gate", "url": "rtsp://10.0.0.3/", "username": "", "extra": 1}
])";

// Gate without unknown fields equals what a plain record gives; a test that reads twoCamerasJSON
// has to compare with storedGate instead, as otherFields takes part in the comparison.
const Camera front{ frontID, QStringLiteral("Front"), QStringLiteral("rtsp://10.0.0.2/live"), QStringLiteral("admin") };
const Camera gate{ gateID, QStringLiteral("Gate"), QStringLiteral("rtsp://10.0.0.3/"), QString() };
// Gate as twoCamerasJSON holds it, with a field of a newer version.
const Camera storedGate{ .id = gateID,
                         .name = gate.name,
                         .url = gate.url,
                         .username = gate.username,
                         .otherFields = QJsonObject{ { "extra", 1 } } };

// A settings file in a temporary directory, and a store opened on it.
class Fixture {
public:
    // QVERIFY leaves a failing function with a bare return, so it fits constructors and void
    // functions only. That is why backups(), which returns a list, reports a failed open through
    // its contents.
    Fixture() { QVERIFY(m_dir.isValid()); }

    // The file name is also spelled out in the filter of backups() and in the pattern of
    // keptAsideWarning(); the three must change together.
    QString path() const { return m_dir.filePath(QStringLiteral("Tovlane.conf")); }

    // Writes as another process would, bypassing the wrapper.
    void storeRaw(const QString &key, const QVariant &value) const
    {
        // A local object, so its destructor has written the value to the file by the time the
        // function returns. Seeding belongs before open(), as the store reads the list and the
        // selection at its start.
        QSettings raw(path(), QSettings::IniFormat);
        raw.setValue(key, value);
    }

    // A missing key gives an invalid QVariant, which the tests use to tell "absent" from "stored
    // but empty".
    QVariant readRaw(const QString &key) const { return QSettings(path(), QSettings::IniFormat).value(key); }

    // Writes the file as a person or another tool would, bypassing QSettings.
    void writeFile(const QByteArray &text) const
    {
        // Needed for spellings that QSettings would not produce itself, such as unquoted JSON or
        // spaces around the equals sign.
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(text), text.size());
    }

    // The contents of the copies of unreadable values beside the file, by name.
    QList<QByteArray> backups() const
    {
        // Sorting by name gives the order of writing for copies made in the same second, as the
        // plain name sorts before the ones ending in -2 and -3.
        QList<QByteArray> contents;
        const QDir dir(m_dir.path());
        for (const QString &name :
             dir.entryList({ QStringLiteral("Tovlane.conf.unreadable-*") }, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            // A copy that cannot be opened still adds an entry, so it shows up as a mismatch
            // instead of shortening the list.
            contents.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
        return contents;
    }

    // Opens the store afresh, as at the next start.
    CameraStore &open()
    {
        // The old store was built on the old Settings object, so it has to go before that object
        // is replaced. References from an earlier open() are dead from here on, and tests that
        // reopen must use the new reference or fixture.store. The password storage is deliberately
        // not renewed: like a keyring, it outlives a restart.
        store.reset();
        settings = std::make_unique<Settings>(path());
        // The store owns the timer through the unique_ptr below; the raw pointer is kept only so
        // that a test can fire it, and is valid until the next open().
        typingPause = new ManualRetryTimer;
        store = std::make_unique<CameraStore>(*settings, passwords, std::unique_ptr<RetryTimer>(typingPause));
        return *store;
    }

    // Declared before the store, as is the settings object, so that both outlive it: members are
    // destroyed in reverse order.
    ScriptedPasswordStorage passwords;
    ManualRetryTimer *typingPause = nullptr; // the store's
    std::unique_ptr<Settings> settings;
    std::unique_ptr<CameraStore> store;

private:
    QTemporaryDir m_dir;
};

// The warning that names the copy of an unreadable value of `key`.
QRegularExpression keptAsideWarning(const QString &key)
{
    return QRegularExpression(QStringLiteral(R"(^Settings: the stored "%1" cannot be read; its text is kept in )"
                                             R"(.*/Tovlane\.conf\.unreadable-\d{4}-\d\d-\d\dT\d\d\.\d\d\.\d\d$)")
                                  .arg(key));
}

QStringList spiedKeys(const QSignalSpy &spy)
{
    // Settings::changed carries the key as its first argument. The list keeps order and repeats,
    // so a comparison checks how often and in which sequence keys were written.
    QStringList keys;
    for (const QList<QVariant> &arguments : spy)
        keys.append(arguments.at(0).toString());
    return keys;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once per
// row. The object holds no state between slots, so a test can be run alone or moved without
// affecting the others.
class TestCameraStore : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWhenNothingIsStored();
    void readsStoredList();
    void unreadableListReadsEmptyAndStaysStored_data();
    void unreadableListReadsEmptyAndStaysStored();
    void storedListFormsAndFirstEdit_data();
    void storedListFormsAndFirstEdit();
    void storedLineText_data();
    void storedLineText();
    void storedSelectionAtStart_data();
    void storedSelectionAtStart();
    void listIsStoredAsUpperCaseJSON();
    void substreamAndUnknownFieldsRoundTrip_data();
    void substreamAndUnknownFieldsRoundTrip();
    void onvifAndNotifyRoundTrip_data();
    void onvifAndNotifyRoundTrip();
    void onvifAndNotifyAreEditable();
    void survivesRestart();
    void addNamesAndSelects();
    void moveKeepsTheNewOrder_data();
    void moveKeepsTheNewOrder();
    void removeMovesSelectionAndDeletesPassword();
    void removingLastCameraDropsSelection();
    void trustedCertificateKeptPerCamera();
    void setPassword_data();
    void setPassword();
    void typedCredentialsWaitForTheEditToEnd_data();
    void typedCredentialsWaitForTheEditToEnd();
    void typedURLsGetTheCredentialsOnceTheEditEnds_data();
    void typedURLsGetTheCredentialsOnceTheEditEnds();
    void refusedPasswordServesThisRun();
    void quittingCanWaitForTypedPasswords();
    void passwordsAreReadWithoutWaiting_data();
    void passwordsAreReadWithoutWaiting();
    void everyAssignmentNotifiesAndWrites();
    void keepConnected_data();
    void keepConnected();
    void settingsAnnounceEveryWrite();
    void typedSettingsAnnounceRealChanges_data();
    void typedSettingsAnnounceRealChanges();
    void unreadableKeepConnectedIsKeptOnce();
    void backupNeverOverwrites();
};

void TestCameraStore::startsEmptyWhenNothingIsStored()
{
    Fixture fixture;
    CameraStore &store = fixture.open();
    QVERIFY(store.cameras().isEmpty());
    QCOMPARE(store.selectedID(), std::nullopt);
    QCOMPARE(store.selected(), std::nullopt);
    QCOMPARE(store.passwordRevision(), 0);
    // Opening a store must not write an empty list: the key stays absent until there is an edit.
    QVERIFY(!fixture.readRaw("cameras").isValid());
}

void TestCameraStore::readsStoredList()
{
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    CameraStore &store = fixture.open();
    // Gate's id is stored in lower case and still matches, and its unknown "extra" field arrives
    // in otherFields instead of being dropped or making the record unreadable.
    QCOMPARE(store.cameras(), (QList<Camera>{ front, storedGate }));
}

void TestCameraStore::unreadableListReadsEmptyAndStaysStored_data()
{
    QTest::addColumn<QVariant>("stored");

    // Puts a valid Front record before the faulty one. A reader that skipped bad records would
    // return one camera here, while the test demands none: a single bad record makes the whole
    // list unreadable.
    const auto withSecond = [](const char *second) {
        return QVariant(QByteArray(R"([{"id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01", "name": "Front",)"
                                   R"( "url": "rtsp://a/", "username": ""}, )")
                        + second + "]");
    };
    QTest::newRow("element lacks username")
        << withSecond(R"({"id": "9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502", "name": "Gate", "url": "rtsp://b/"})");
    QTest::newRow("name is a number") << withSecond(
        R"({"id": "9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502", "name": 7, "url": "rtsp://b/", "username": ""})");
    // An empty user name is valid, as in the first record; null is not the same thing and is
    // refused.
    QTest::newRow("username is null") << withSecond(
        R"({"id": "9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502", "name": "Gate", "url": "rtsp://b/", "username": null})");
    QTest::newRow("id not a UUID") << withSecond(
        R"({"id": "camera-2", "name": "Gate", "url": "rtsp://b/", "username": ""})");
    // QUuid::fromString accepts braces, so this row needs a check of the text that is stricter
    // than Qt's own parsing.
    QTest::newRow("id in braces") << withSecond(
        R"({"id": "{9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502}", "name": "Gate", "url": "rtsp://b/", "username": ""})");
    QTest::newRow("id without hyphens") << withSecond(
        R"({"id": "9E2D4C6B8A0F4B1DA3E5C7F9B1D3E502", "name": "Gate", "url": "rtsp://b/", "username": ""})");
    QTest::newRow("element not an object") << withSecond(R"("Gate")");
    QTest::newRow("object, not an array") << QVariant(QByteArray(R"({"id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01"})"));
    // The first 60 bytes end inside the first record, just after its URL, so not even one record
    // is complete.
    QTest::newRow("truncated JSON") << QVariant(twoCamerasJSON.left(60));
    // These bytes are not valid UTF-8, so the value can't be taken for text either, and the
    // comparison after opening must still find them unchanged.
    QTest::newRow("not JSON") << QVariant(QByteArray("\xff\xfe garbage", 10));
}

void TestCameraStore::unreadableListReadsEmptyAndStaysStored()
{
    QFETCH(QVariant, stored);
    Fixture fixture;
    fixture.storeRaw("cameras", stored);

    CameraStore &store = fixture.open();
    QVERIFY(store.cameras().isEmpty());
    // Reading alone leaves the stored value as it is, so a user who only starts the program and
    // quits loses nothing.
    QCOMPARE(fixture.readRaw("cameras"), stored);

    // The first edit is what replaces the unreadable value, and so what triggers the copy and its
    // warning. QTest also fails the test if an announced message never comes, so this line proves
    // that the warning is given.
    QTest::ignoreMessage(QtWarningMsg, keptAsideWarning("cameras"));
    store.add();
    const Camera added = store.cameras().last();
    const auto decoded = decodeCameras(fixture.readRaw("cameras").toByteArray());
    // Nothing is salvaged from the old value: the valid Front record in front of the faulty one is
    // in the copy only, not in the new list.
    QCOMPARE(decoded, (QList<Camera>{ added }));
}

void TestCameraStore::storedListFormsAndFirstEdit_data()
{
    // The raw text goes into the file as it stands here, including any outer quotes, and for
    // unreadable values the same bytes are expected in the copy.
    QTest::addColumn<QByteArray>("line"); // the value's text after "cameras="
    QTest::addColumn<QList<Camera>>("read");
    QTest::addColumn<bool>("unreadable");

    const QList<Camera> none;
    // As QSettings writes it: quoted, as the JSON holds commas.
    QTest::newRow("byte-array form") << QByteArray(
        R"("@ByteArray([{\"id\":\"0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01\",\"name\":\"Front\",)"
        R"x(\"url\":\"rtsp://10.0.0.2/live\",\"username\":\"admin\"}])")x")
                                     << QList<Camera>{ front } << false;
    // QSettings returns this form as a string rather than a byte array. It is read all the same,
    // and the first edit turns it into the byte-array form.
    QTest::newRow("quoted, quotes escaped")
        << QByteArray(R"("[{\"id\": \"0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01\", \"name\": \"Front\", )"
                      R"(\"url\": \"rtsp://10.0.0.2/live\", \"username\": \"admin\"}]")")
        << QList<Camera>{ front } << false;
    // Not valid INI quoting: the inner quotes are not escaped, so the JSON can only be recovered
    // by treating the outermost pair as the wrapper.
    QTest::newRow("quoted, bare quotes") << QByteArray(
        R"("[{"id":"0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01","name":"Front","url":"rtsp://10.0.0.2/live","username":"admin"}]")")
                                         << QList<Camera>{ front } << false;
    // As Python's configparser or crudini write it.
    QTest::newRow("unquoted") << QByteArray(
        R"([{"id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01", "name": "Front", "url": "rtsp://10.0.0.2/live", )"
        R"("username": "admin"}, {"id": "9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502", "name": "Gate", )"
        R"("url": "rtsp://10.0.0.3/", "username": ""}])")
                              << QList<Camera>{ front, gate } << false;
    // The escapes belong to JSON, not to the INI format. Decoded once they give an accented e, a
    // quoted word and a single backslash; unescaping them at the INI level first would spoil the
    // JSON. The comma and the semicolon must not end the value either.
    QTest::newRow("unquoted, JSON escapes")
        << QByteArray(R"([{"id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01", "name": "Caf\u00e9, \"Nord\"; \\ x", )"
                      R"("url": "rtsp://10.0.0.2/live", "username": "admin"}])")
        << QList<Camera>{ { frontID, QStringLiteral("Café, \"Nord\"; \\ x"), front.url, front.username } } << false;
    // An empty list is a readable value, so the first edit makes no copy, unlike the rows below
    // that also read as no cameras.
    QTest::newRow("unquoted, empty list") << QByteArray("[]") << none << false;
    // The record and the array are never closed. The reading is as empty as in the row above; only
    // the copy and the warning tell the two apart.
    QTest::newRow("broken JSON") << QByteArray(
        R"([{"id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01", "name": "Front", "url": "rtsp://10.0.0.2/live")")
                                 << none << true;
    QTest::newRow("second record lacks username") << QByteArray(
        R"([{"id": "0B6F7A4E-51C4-4C8E-9D2A-3F1E5B7C9A01", "name": "Front", "url": "rtsp://10.0.0.2/live", )"
        R"("username": "admin"}, {"id": "9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502", "name": "Gate", )"
        R"("url": "rtsp://10.0.0.3/"}])") << none << true;
    QTest::newRow("id not a UUID") << QByteArray(
        R"("[{\"id\": \"front\", \"name\": \"Front\", \"url\": \"rtsp://10.0.0.2/live\", \"username\": \"\"}]")")
                                   << none << true;
    // The wrapper itself is incomplete. The expected copy holds the whole text after the equals
    // sign, "@ByteArray(" included, rather than a decoded part of it.
    QTest::newRow("byte-array form, broken JSON") << QByteArray(R"x(@ByteArray([{\"id\": \"0B6F))x") << none << true;
}

void TestCameraStore::storedListFormsAndFirstEdit()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<Camera>, read);
    QFETCH(bool, unreadable);
    // Insists on the byte-array type, so a list written back as a plain string fails even if its
    // JSON is right.
    const auto storedList = [](const QVariant &stored) {
        return stored.typeId() == QMetaType::QByteArray ? decodeCameras(stored.toByteArray()) : std::nullopt;
    };
    Fixture fixture;
    // The store rewrites the selection canonically at start: a write of another key.
    fixture.writeFile("[General]\ncameras=" + line + "\nselectedCamera=" + gateText.toLower().toUtf8() + "\n");
    // Announced before the first open() and not before add(): the rewrite of the selection at
    // start is already a write to the file, and can make the copy.
    if (unreadable)
        QTest::ignoreMessage(QtWarningMsg, keptAsideWarning("cameras"));

    QCOMPARE(fixture.open().cameras(), read);
    // The first start's own write left a readable list readable.
    if (!unreadable)
        QCOMPARE(fixture.open().cameras(), read);

    // Goes through fixture.store because each open() above replaced the store.
    fixture.store->add();
    const Camera added = fixture.store->cameras().last();
    // For an unreadable value `read` is empty, so the new list must hold the added camera alone;
    // for a readable one the added camera follows the old ones.
    QCOMPARE(storedList(fixture.readRaw("cameras")), read + QList<Camera>{ added });
    // One copy, although the file was written at the start and again by add(), and its bytes are
    // those of the original line, not a re-encoded version.
    QCOMPARE(fixture.backups(), unreadable ? QList<QByteArray>{ line } : QList<QByteArray>());
}

void TestCameraStore::storedLineText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QVariant>("text"); // null: absent

    // Keys ahead of any section header count as part of [General].
    QTest::newRow("before any section") << QByteArray("cameras=[1]\n[Other]\nx=1\n") << QVariant("[1]");
    // Blanks and the carriage return around the value go, while the blank inside "[1, 2]" stays.
    QTest::newRow("spaces and CR around") << QByteArray("[General]\r\n  cameras =  [1, 2] \r\n") << QVariant("[1, 2]");
    // The quotes are part of the result: this function returns the text of the line and leaves
    // unquoting to its caller. The file also ends without a line break.
    QTest::newRow("section in other case") << QByteArray("[general]\ncameras=\"a\"") << QVariant("\"a\"");
    // Only the first equals sign separates key and value, so "a=b" comes back whole.
    QTest::newRow("equals sign in the value") << QByteArray("[General]\ncameras=a=b") << QVariant("a=b");
    // A key with nothing after it is present with an empty text, which differs from the absent
    // results below.
    QTest::newRow("empty value") << QByteArray("[General]\ncameras=\n") << QVariant("");
    // The line before any section and the one in [General] name the same key, so b replaces a; c
    // belongs to another section and doesn't count, although it comes last.
    QTest::newRow("last line wins") << QByteArray("cameras=a\n[General]\ncameras=b\n[Other]\ncameras=c\n")
                                    << QVariant("b");
    QTest::newRow("other section only") << QByteArray("[Other]\ncameras=a\n") << QVariant();
    // The key must match as a whole: neither a commented line nor "camerasOld", which merely
    // begins with it, gives a value.
    QTest::newRow("comment and longer key") << QByteArray(";cameras=a\ncamerasOld=b\n") << QVariant();
    QTest::newRow("empty file") << QByteArray() << QVariant();
}

void TestCameraStore::storedLineText()
{
    QFETCH(QByteArray, file);
    QFETCH(QVariant, text);
    // Tests validity, not emptiness: QVariant("") is valid and becomes an empty text, while
    // QVariant() becomes no value at all.
    const auto expected = text.isValid() ? std::optional<QByteArray>(text.toByteArray()) : std::nullopt;
    QCOMPARE(iniValueText(file, "cameras"), expected);
}

void TestCameraStore::storedSelectionAtStart_data()
{
    QTest::addColumn<QVariant>("stored"); // null: key absent
    QTest::addColumn<QVariant>("expectedID"); // null: no selection
    QTest::addColumn<QVariant>("storedAfterStart"); // null: key absent
    QTest::addColumn<QString>("selectedName");
    QTest::addColumn<bool>("keptAside"); // the stored text copied beside the file

    // selectedID() and selected() differ here: without a stored id there is no selected id, yet
    // selected() falls back to the first camera.
    QTest::newRow("absent") << QVariant() << QVariant() << QVariant() << "Front" << false;
    QTest::newRow("second camera") << QVariant(gateText) << QVariant(gateID) << QVariant(gateText) << "Gate" << false;
    QTest::newRow("lower case, rewritten canonically")
        << QVariant(gateText.toLower()) << QVariant(gateID) << QVariant(gateText) << "Gate" << false;
    // A well-formed id of a camera that isn't in the list is kept in memory and in the file, and
    // selected() falls back to Front. Only text that is no id at all is removed, as in the rows
    // below.
    const QString unknown = QStringLiteral("00000000-0000-0000-0000-000000000001");
    QTest::newRow("names no camera, kept")
        << QVariant(unknown) << QVariant(QUuid::fromString(unknown)) << QVariant(unknown) << "Front" << false;
    QTest::newRow("not a UUID, removed") << QVariant("front door") << QVariant() << QVariant() << "Front" << true;
    QTest::newRow("braced, removed") << QVariant("{" + gateText + "}") << QVariant() << QVariant() << "Front" << true;
    // An empty text is treated as unreadable and not as absent, so one copy is expected, itself
    // empty.
    QTest::newRow("empty, removed") << QVariant(QString()) << QVariant() << QVariant() << "Front" << true;
}

void TestCameraStore::storedSelectionAtStart()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expectedID);
    QFETCH(QVariant, storedAfterStart);
    QFETCH(QString, selectedName);
    QFETCH(bool, keptAside);

    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    if (stored.isValid())
        fixture.storeRaw("selectedCamera", stored);
    // The removal happens while the store opens, so the warning must be announced before open().
    if (keptAside)
        QTest::ignoreMessage(QtWarningMsg, keptAsideWarning("selectedCamera"));

    CameraStore &store = fixture.open();
    const auto expected = expectedID.isValid() ? std::optional<QUuid>(expectedID.toUuid()) : std::nullopt;
    QCOMPARE(store.selectedID(), expected);
    // For removed values both sides are invalid QVariants, so this also checks that the key is
    // gone and not just emptied.
    QCOMPARE(fixture.readRaw("selectedCamera"), storedAfterStart);
    QVERIFY(store.selected());
    QCOMPARE(store.selected()->name, selectedName);
    // None of the unreadable texts in the table needs quotes or escapes in the INI file, so the
    // raw text in the copy equals the string that was stored.
    QCOMPARE(fixture.backups(), keptAside ? QList<QByteArray>{ stored.toString().toUtf8() } : QList<QByteArray>());
}

void TestCameraStore::listIsStoredAsUpperCaseJSON()
{
    Fixture fixture;
    CameraStore &store = fixture.open();
    store.setCameras({ gate });

    const QVariant stored = fixture.readRaw("cameras");
    // The stored type matters as well as the JSON: readers of the raw value in these tests expect
    // a byte array.
    QCOMPARE(stored.typeId(), QMetaType::QByteArray);
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    QVERIFY(document.isArray());
    QCOMPARE(document.array().size(), 1);
    const QJsonObject object = document.array().first().toObject();
    // Exact, so it also shows that unset optional fields (sub-stream, onvif, notify) leave no keys
    // behind.
    QCOMPARE(object.keys(), (QStringList{ "id", "name", "url", "username" }));
    QCOMPARE(object.value("id").toString(), gateText);
    QCOMPARE(object.value("name").toString(), gate.name);
    QCOMPARE(object.value("url").toString(), gate.url);
    // The empty user name is written out, because a record that lacks the field makes the whole
    // list unreadable at the next start.
    QCOMPARE(object.value("username").toString(), QString());
}

void TestCameraStore::substreamAndUnknownFieldsRoundTrip_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("substream");
    QTest::addColumn<QStringList>("keysWrittenBack");

    // The fields a record is written with in every row; the rows append what else should survive.
    const QStringList plainKeys{ "id", "name", "url", "username" };
    QTest::newRow("without a sub-stream") << QByteArray(
        R"([{"id":"9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502","name":"Gate","url":"rtsp://b/","username":""}])")
                                          << QString() << plainKeys;
    QTest::newRow("with a sub-stream") << QByteArray(
        R"([{"id":"9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502","name":"Gate","url":"rtsp://b/main",)"
        R"("username":"","substream":"rtsp://b/sub"}])")
                                       << QStringLiteral("rtsp://b/sub") << plainKeys + QStringList{ "substream" };
    // Absent and empty read the same, and the empty key is not written back.
    QTest::newRow("an empty sub-stream is none")
        << QByteArray(R"([{"id":"9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502","name":"Gate","url":"rtsp://b/",)"
                      R"("username":"","substream":""}])")
        << QString() << plainKeys;
    // An optional field of the wrong type is dropped and the camera stays. Compare a user name of
    // the wrong type, which costs the whole list.
    QTest::newRow("a sub-stream that is not text is none")
        << QByteArray(R"([{"id":"9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502","name":"Gate","url":"rtsp://b/",)"
                      R"("username":"","substream":7}])")
        << QString() << plainKeys;
    // Covers a nested object as well as a plain string, so a reader that keeps only flat values
    // would fail.
    QTest::newRow("a newer version's fields are kept")
        << QByteArray(R"([{"id":"9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502","name":"Gate","url":"rtsp://b/",)"
                      R"("username":"","substream":"rtsp://b/sub","ptz":{"presets":[1,2]},"zone":"yard"}])")
        << QStringLiteral("rtsp://b/sub") << plainKeys + QStringList{ "ptz", "substream", "zone" };
}

// Read, renamed and written back: the sub-stream and what this version does
// not know stay as they were.
void TestCameraStore::substreamAndUnknownFieldsRoundTrip()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, substream);
    QFETCH(QStringList, keysWrittenBack);
    Fixture fixture;
    fixture.storeRaw("cameras", stored);
    CameraStore &store = fixture.open();
    QCOMPARE(store.cameras().size(), 1);
    QCOMPARE(store.cameras().first().substream, substream);

    // The unknown fields travel inside the Camera value, so editing a copy keeps them; a Camera
    // built anew from its known fields would lose them.
    Camera renamed = store.cameras().first();
    renamed.name = QStringLiteral("Yard");
    store.setCameras({ renamed });

    const QJsonObject before = QJsonDocument::fromJson(stored).array().first().toObject();
    const QJsonObject after =
        QJsonDocument::fromJson(fixture.readRaw("cameras").toByteArray()).array().first().toObject();
    QStringList keys = after.keys();
    // The expected keys were put together by appending, so both lists are sorted before they are
    // compared.
    keys.sort();
    QStringList expectedKeys = keysWrittenBack;
    expectedKeys.sort();
    QCOMPARE(keys, expectedKeys);
    QCOMPARE(after.value("name").toString(), QStringLiteral("Yard"));
    for (const QString &key : keysWrittenBack) {
        // The name was changed on purpose, and a sub-stream of the wrong type has no counterpart
        // after the rewrite, so both are checked apart. The id is compared as text, which works
        // because the rows store it in upper case already.
        if (key != "name" && key != "substream")
            QCOMPARE(after.value(key), before.value(key));
    }
    QCOMPARE(after.value("substream").toString(), substream);
}

void TestCameraStore::onvifAndNotifyRoundTrip_data()
{
    // Spliced into the record after its last field, so a row's text starts with a comma unless it
    // is empty.
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QString>("onvif");
    QTest::addColumn<bool>("notify");
    // `notify` is the stored flag and `notifies` its effect: notifiesOfMotion() also needs an
    // address in onvif, so the flag alone gives true and false.
    QTest::addColumn<bool>("notifies");
    QTest::addColumn<QStringList>("keysWrittenBack");

    QTest::newRow("neither") << QByteArray() << QString() << false << false << QStringList();
    QTest::newRow("both") << QByteArray(R"(,"onvif":"192.168.1.64:8080","notify":true)")
                          << QStringLiteral("192.168.1.64:8080") << true << true << QStringList{ "notify", "onvif" };
    // The flag survives the rewrite although it has no effect without an address.
    QTest::newRow("notify without a device to ask")
        << QByteArray(R"(,"notify":true)") << QString() << true << false << QStringList{ "notify" };
    // False and absent read the same, so only a true flag takes up a key.
    QTest::newRow("notify off is not written")
        << QByteArray(R"(,"onvif":"cam.local","notify":false)") << QStringLiteral("cam.local") << false << false
        << QStringList{ "onvif" };
    QTest::newRow("notify that is not a Boolean is off")
        << QByteArray(R"(,"onvif":"cam.local","notify":"yes")") << QStringLiteral("cam.local") << false << false
        << QStringList{ "onvif" };
    // The number is dropped as an address and the flag is kept, which leaves the same state as a
    // record with notify alone.
    QTest::newRow("onvif that is not text is none")
        << QByteArray(R"(,"onvif":80,"notify":true)") << QString() << true << false << QStringList{ "notify" };
}

void TestCameraStore::onvifAndNotifyRoundTrip()
{
    QFETCH(QByteArray, fields);
    QFETCH(QString, onvif);
    QFETCH(bool, notify);
    QFETCH(bool, notifies);
    QFETCH(QStringList, keysWrittenBack);
    Fixture fixture;
    fixture.storeRaw("cameras",
                     R"([{"id":"9E2D4C6B-8A0F-4B1D-A3E5-C7F9B1D3E502","name":"Gate","url":"rtsp://b/","username":"")"
                         + fields + "}]");
    CameraStore &store = fixture.open();
    QCOMPARE(store.cameras().size(), 1);
    const Camera camera = store.cameras().first();
    QCOMPARE(camera.onvif, onvif);
    QCOMPARE(camera.notify, notify);
    QCOMPARE(notifiesOfMotion(camera), notifies);

    // Writing the unchanged camera back forces the store to encode it, so the keys below come from
    // the store and not from the seeded text.
    store.setCameras({ camera });
    QStringList keys =
        QJsonDocument::fromJson(fixture.readRaw("cameras").toByteArray()).array().first().toObject().keys();
    keys.sort();
    QStringList expected = QStringList{ "id", "name", "url", "username" } + keysWrittenBack;
    expected.sort();
    QCOMPARE(keys, expected);
}

void TestCameraStore::onvifAndNotifyAreEditable()
{
    Fixture fixture;
    CameraStore &store = fixture.open();
    const QString id = store.add();
    // Attached after add(), so the count covers the edits alone.
    QSignalSpy changes(store.cameraList(), &QAbstractItemModel::dataChanged);
    store.setCameraOnvif(id, QStringLiteral("10.0.0.7"));
    store.setCameraNotify(id, true);
    store.setCameraNotify(id, true); // no change, no write
    QCOMPARE(changes.count(), 2);
    // The third argument of dataChanged is the list of roles. It must name the edited field only,
    // so that views refresh nothing else.
    QCOMPARE(changes[0][2].value<QList<int>>(), QList<int>{ CameraListModel::OnvifRole });
    QCOMPARE(changes[1][2].value<QList<int>>(), QList<int>{ CameraListModel::NotifyRole });
    QCOMPARE(store.cameraList()->data(store.cameraList()->index(0), CameraListModel::NotifyRole), QVariant(true));
    QVERIFY(notifiesOfMotion(store.cameras().first()));
    // Reopening destroys the store behind `store`, so this has to be the last step; it shows that
    // the edit reached the file.
    QCOMPARE(fixture.open().cameras().first().onvif, QStringLiteral("10.0.0.7"));
}

void TestCameraStore::survivesRestart()
{
    // Text that is easily damaged on the way: accents, a dash, a symbol and quotes in the name,
    // and blanks and a line break around the URL, which must come back untrimmed.
    const QList<Camera> cameras{
        { frontID, QStringLiteral("Café – Einfahrt ☂ \"Nord\""), QStringLiteral("  rtsp://10.0.0.2/live\n"),
          QStringLiteral("jürgen") },
        gate,
    };
    Fixture fixture;
    CameraStore &first = fixture.open();
    first.setCameras(cameras);
    first.setSelectedID(gateID);
    first.setPassword(QStringLiteral("hunter2-secret"), gateID);

    CameraStore &second = fixture.open();
    // `first` refers to a destroyed store by now, so the comparison uses the local list.
    QCOMPARE(second.cameras(), cameras);
    QCOMPARE(second.selectedID(), std::optional<QUuid>(gateID));

    QFile file(fixture.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The password was set before the restart, and the settings file must not contain it in plain
    // text; passwords belong in the password storage only.
    QVERIFY(!file.readAll().contains("hunter2"));
}

void TestCameraStore::moveKeepsTheNewOrder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<QUuid>>("order");
    // The row is the place in the resulting list. With Front taken out, Gate and Yard are left,
    // and inserting at 2 puts Front at the end.
    QTest::newRow("first to last") << uuidText(frontID) << 2 << QList{ gateID, yardID, frontID };
    QTest::newRow("last up one") << uuidText(yardID) << 1 << QList{ frontID, yardID, gateID };
    // Rows are clamped to the list: 7 acts as 2, and in the next row -1 acts as 0.
    QTest::newRow("past the end stays last") << uuidText(frontID) << 7 << QList{ gateID, yardID, frontID };
    QTest::newRow("above the top stays first") << uuidText(yardID) << -1 << QList{ yardID, frontID, gateID };
    QTest::newRow("to its own row") << uuidText(gateID) << 1 << QList{ frontID, gateID, yardID };
    // Text that matches no camera, not even a valid id, leaves the order as it was.
    QTest::newRow("no such camera") << QStringLiteral("no camera") << 0 << QList{ frontID, gateID, yardID };
}

// The order is the settings file's: the next start reads it back.
void TestCameraStore::moveKeepsTheNewOrder()
{
    QFETCH(QString, id);
    QFETCH(int, row);
    QFETCH(QList<QUuid>, order);
    Fixture fixture;
    CameraStore &store = fixture.open();
    const Camera yard{ yardID, QStringLiteral("Yard"), QStringLiteral("rtsp://10.0.0.4/"), QString() };
    store.setCameras({ front, gate, yard });
    store.setSelectedID(gateID);

    store.move(id, row);
    QList<QUuid> ids;
    // The order is read from a reopened store, so a move that changed only the list in memory
    // would fail.
    for (const Camera &camera : fixture.open().cameras())
        ids.append(camera.id);
    QCOMPARE(ids, order);
    // The selection follows the camera and not its position: moving Front to the end shifts Gate
    // from row 1 to row 0, and Gate stays selected.
    QCOMPARE(fixture.store->selectedID(), std::optional<QUuid>(gateID));
}

void TestCameraStore::addNamesAndSelects()
{
    Fixture fixture;
    CameraStore &store = fixture.open();

    const QString firstID = store.add();
    QCOMPARE(store.cameras().size(), 1);
    const Camera first = store.cameras().first();
    QCOMPARE(uuidText(first.id), firstID);
    QCOMPARE(first.name, QStringLiteral("Camera 1"));
    // A new camera starts with just the scheme, which leaves the address to be typed.
    QCOMPARE(first.url, QStringLiteral("rtsp://"));
    QCOMPARE(first.username, QString());
    QVERIFY(!first.id.isNull());
    QCOMPARE(store.selectedID(), std::optional<QUuid>(first.id));
    // The first camera becomes the selection, and the choice is stored at once, without waiting
    // for a restart or a click.
    QCOMPARE(fixture.readRaw("selectedCamera"), QVariant(uuidText(first.id)));

    const QString secondID = store.add();
    QCOMPARE(store.cameras().size(), 2);
    const Camera second = store.cameras().last();
    QCOMPARE(uuidText(second.id), secondID);
    QCOMPARE(second.name, QStringLiteral("Camera 2"));
    QVERIFY(second.id != first.id);
    QCOMPARE(store.cameras().first(), first);
    // A later add() leaves an existing selection alone; only the first one, made with nothing
    // selected, moved it.
    QCOMPARE(store.selectedID(), std::optional<QUuid>(first.id));

    // Names count the list, so one may repeat after a removal.
    store.remove(first.id);
    // One camera is left, named "Camera 2". The new one is the second in the list and gets the
    // same name, so names can't serve as keys; ids do.
    store.add();
    QCOMPARE(store.cameras().last().name, QStringLiteral("Camera 2"));
}

void TestCameraStore::removeMovesSelectionAndDeletesPassword()
{
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    CameraStore &store = fixture.open();
    // Gives three cameras, Front, Gate and this one, so that a neighbour remains after both
    // removals below.
    store.add();
    const Camera third = store.cameras().last();
    store.setSelectedID(gateID);
    store.setPassword(QStringLiteral("gate-pw"), gateID);
    // Stands for a password left in the storage by a camera that is no longer in the list.
    const QUuid stranger = QUuid::createUuid();
    fixture.passwords.put(uuidText(stranger), QStringLiteral("left over"));

    store.remove(frontID);
    QCOMPARE(store.cameras(), (QList<Camera>{ storedGate, third }));
    // Removing a camera that isn't selected leaves the selection as it was, even though its row
    // changes.
    QCOMPARE(store.selectedID(), std::optional<QUuid>(gateID));

    store.remove(gateID);
    QCOMPARE(store.cameras(), QList<Camera>{ third });
    // The selected camera was removed, so the selection moves to the one that is left, and the
    // file follows.
    QCOMPARE(store.selectedID(), std::optional<QUuid>(third.id));
    QCOMPARE(fixture.readRaw("selectedCamera"), QVariant(uuidText(third.id)));
    QCOMPARE(fixture.passwords.get(gateText), std::nullopt);
    // The store's own copy in memory has to go too, not just the stored password.
    QCOMPARE(store.password(gateID), QString());

    // The password goes even when no camera has the id.
    store.remove(stranger);
    QCOMPARE(store.cameras(), QList<Camera>{ third });
    QCOMPARE(fixture.passwords.get(uuidText(stranger)), std::nullopt);
}

void TestCameraStore::removingLastCameraDropsSelection()
{
    Fixture fixture;
    CameraStore &store = fixture.open();
    store.add();
    const Camera only = store.cameras().last();

    store.remove(only.id);
    QVERIFY(store.cameras().isEmpty());
    QCOMPARE(store.selectedID(), std::nullopt);
    QCOMPARE(store.selected(), std::nullopt);
    QVERIFY(!fixture.readRaw("selectedCamera").isValid());
    // The list is stored as an empty array, which decodes to no cameras. Removing the key would
    // decode to nothing and fail here.
    QCOMPARE(decodeCameras(fixture.readRaw("cameras").toByteArray()), QList<Camera>());
}

void TestCameraStore::trustedCertificateKeptPerCamera()
{
    const QString fingerprint = QStringLiteral("8E:10:2E:D1:0B:9F:CA:B9:78:FA:D8:BB:89:FD:FE:79:39:8E:B0:6B:C3:8C:F7:"
                                               "3E:FD:9D:02:38:31:27:D7:70");
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    CameraStore &first = fixture.open();
    // Taken after opening, so that only the effect of trustCertificate() is compared.
    const QByteArray records = fixture.readRaw("cameras").toByteArray();
    first.trustCertificate(gateID, fingerprint);
    // Fingerprints have a group of their own, keyed by camera id, so trusting one leaves the
    // camera records untouched.
    QCOMPARE(fixture.readRaw("trustedCertificates/" + gateText), QVariant(fingerprint));
    QCOMPARE(fixture.readRaw("cameras").toByteArray(), records); // the records stay as they are

    CameraStore &second = fixture.open();
    QCOMPARE(second.trustedCertificate(gateID), fingerprint);
    // A camera without a trusted certificate gives an empty text.
    QCOMPARE(second.trustedCertificate(frontID), QString());
    second.remove(gateID);
    // Removing the camera also removes its certificate entry, so nothing of it stays behind in the
    // file.
    QVERIFY(!fixture.readRaw("trustedCertificates/" + gateText).isValid());
}

void TestCameraStore::setPassword_data()
{
    QTest::addColumn<QVariant>("current"); // null: no stored password
    QTest::addColumn<QString>("password");
    // Serves three checks: the revision number, the signals and the writes to the storage must all
    // rise by the same amount, 0 or 1.
    QTest::addColumn<int>("revisions");
    QTest::addColumn<QVariant>("storedAfter"); // null: no stored password

    QTest::newRow("first password") << QVariant() << "s3cret" << 1 << QVariant("s3cret");
    // Setting the password already known does nothing, which spares a keyring write and a needless
    // reconnect.
    QTest::newRow("same text") << QVariant("s3cret") << "s3cret" << 0 << QVariant("s3cret");
    QTest::newRow("other text") << QVariant("s3cret") << "other" << 1 << QVariant("other");
    QTest::newRow("differs in case only") << QVariant("s3cret") << "S3CRET" << 1 << QVariant("S3CRET");
    // An empty password is never stored as such: it deletes the entry, and where there is none, as
    // in the next row, it does nothing.
    QTest::newRow("empty deletes") << QVariant("s3cret") << "" << 1 << QVariant();
    QTest::newRow("empty when none") << QVariant() << "" << 0 << QVariant();
    QTest::newRow("non-ASCII") << QVariant() << "pässwörd 密码 🔑" << 1 << QVariant("pässwörd 密码 🔑");
}

void TestCameraStore::setPassword()
{
    QFETCH(QVariant, current);
    QFETCH(QString, password);
    QFETCH(int, revisions);
    QFETCH(QVariant, storedAfter);

    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    // Put straight into the storage before the store opens, so it is found at start and doesn't
    // count as a write of the store.
    if (current.isValid())
        fixture.passwords.put(frontText, current.toString());
    CameraStore &store = fixture.open();
    // The storage answers at once unless told otherwise, so the password is known as soon as
    // open() returns. Without a stored one both sides are empty.
    QCOMPARE(store.password(frontID), current.toString()); // read at start
    QSignalSpy revisionSpy(&store, &CameraStore::passwordRevisionChanged);

    store.setPassword(password, frontID);

    QCOMPARE(store.passwordRevision(), revisions);
    QCOMPARE(revisionSpy.count(), revisions);
    QCOMPARE(fixture.passwords.writes, revisions);
    const auto expected = storedAfter.isValid() ? std::optional<QString>(storedAfter.toString()) : std::nullopt;
    QCOMPARE(fixture.passwords.get(frontText), expected);
    QCOMPARE(store.password(frontID), expected.value_or(QString()));
}

void TestCameraStore::typedCredentialsWaitForTheEditToEnd_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("ending");

    QTest::newRow("password, field left") << "password"
                                          << "finished";
    QTest::newRow("password, typing pause") << "password"
                                            << "pause";
    // Moving on to another field ends the edit as well, without the field being left explicitly or
    // the pause running out.
    QTest::newRow("password, URL typed next") << "password"
                                              << "url";
    QTest::newRow("user name, field left") << "username"
                                           << "finished";
    QTest::newRow("user name, typing pause") << "username"
                                             << "pause";
}

// Each half-typed user name or password would be a refused login, and each
// keystroke written would be a keyring prompt: both wait for the edit's end.
void TestCameraStore::typedCredentialsWaitForTheEditToEnd()
{
    QFETCH(QString, field);
    QFETCH(QString, ending);
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    fixture.passwords.put(frontText, QStringLiteral("old"));
    CameraStore &store = fixture.open();
    QSignalSpy released(&store, &CameraStore::credentialsReleased);
    const QString typed = QStringLiteral("s3cret");
    const Credentials before{ QStringLiteral("admin"), QStringLiteral("old") };
    const Credentials after = field == u"password" ? Credentials{ QStringLiteral("admin"), typed }
                                                   : Credentials{ typed, QStringLiteral("old") };

    // Types one character at a time, from "s" to the full text. After each step the credentials
    // handed to streams must still be the old pair.
    for (qsizetype length = 1; length <= typed.size(); ++length) {
        if (field == u"password")
            store.typePassword(frontText, typed.left(length));
        else
            typeIntoCamera(store, frontText, field, typed.left(length));
        QCOMPARE(store.credentialsFor(store.cameras().first()), std::optional<Credentials>(before));
    }
    // What an editor reads back and what a stream logs in with differ during the edit: the first
    // follows each keystroke and the second waits.
    QCOMPARE(store.cameras().first().username, after.username); // the record and memory have it at once
    QCOMPARE(store.password(frontID), after.password);
    // Another camera's credentials are not held back.
    QCOMPARE(store.credentialsFor(store.cameras().at(1)), std::optional<Credentials>(Credentials()));
    QCOMPARE(fixture.passwords.writes, 0);
    // Six keystrokes ask for six delays of the same length, so each one starts the pause anew and
    // it can't run out in the middle of steady typing.
    QCOMPARE(fixture.typingPause->delays, QList<int>(typed.size(), CredentialGate::typingPauseMs));
    QCOMPARE(released.count(), 0);

    // Each branch ends the edit by a different route, and the checks after it are the same for all
    // of them. The URL in the last one stays on the camera's own host.
    if (ending == u"finished")
        store.finishEditing();
    else if (ending == u"pause")
        fixture.typingPause->fire();
    else
        store.setCameraURL(frontText, QStringLiteral("rtsp://10.0.0.2/liv"));

    QCOMPARE(released.count(), 1);
    QCOMPARE(store.credentialsFor(store.cameras().first()), std::optional<Credentials>(after));
    // A user name is part of the camera record in the settings file, so only a password causes a
    // write to the password storage.
    QCOMPARE(fixture.passwords.writes, field == u"password" ? 1 : 0);
    QCOMPARE(fixture.passwords.get(frontText), after.password);
    // Enter and then the focus leaving end the same edit once.
    store.finishEditing();
    // Nothing is being edited any more, so further calls must not write again; a second write
    // could mean a second keyring prompt.
    store.finishEditing();
    QCOMPARE(fixture.passwords.writes, field == u"password" ? 1 : 0);
}

void TestCameraStore::typedURLsGetTheCredentialsOnceTheEditEnds_data()
{
    QTest::addColumn<QString>("field"); // typed anew, key by key
    QTest::addColumn<QString>("typed");
    // True when the typed URL ends up on the host of the camera's other URL, which already gets
    // the credentials. Any other host gets none until the edit is over.
    QTest::addColumn<bool>("trusted"); // it gets them before the edit ends

    // The camera's URL is on 10.0.0.2, its sub-stream on 10.0.0.3.
    QTest::newRow("sub-stream on another host") << "substream"
                                                << "rtsp://10.0.0.9/sub" << false;
    // Naming port 554, the default of RTSP, doesn't make it another host.
    QTest::newRow("sub-stream on the URL's host") << "substream"
                                                  << "rtsp://10.0.0.2:554/sub2" << true;
    QTest::newRow("URL on another host") << "url"
                                         << "rtsp://10.0.0.9/live" << false;
    QTest::newRow("URL on the sub-stream's host") << "url"
                                                  << "rtsp://10.0.0.3/live" << true;
}

// On the way to its host a URL names others; the URL not being typed keeps
// its credentials, so its stream goes on as it was.
void TestCameraStore::typedURLsGetTheCredentialsOnceTheEditEnds()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(bool, trusted);
    Fixture fixture;
    fixture.passwords.put(frontText, QStringLiteral("old"));
    CameraStore &store = fixture.open();
    store.setCameras({ Camera{ frontID, QStringLiteral("Front"), QStringLiteral("rtsp://10.0.0.2/live"),
                               QStringLiteral("admin"), QStringLiteral("rtsp://10.0.0.3/sub") } });
    QSignalSpy released(&store, &CameraStore::credentialsReleased);
    const Credentials credentials{ QStringLiteral("admin"), QStringLiteral("old") };
    // Looks the camera up again on each call, so it returns the current text of the URL that isn't
    // being typed.
    const auto untouched = [&] {
        const Camera camera = store.cameras().first();
        return field == u"url" ? camera.substream : camera.url;
    };

    for (qsizetype length = 0; length <= typed.size(); ++length) {
        typeIntoCamera(store, frontText, field, typed.left(length));
        QCOMPARE(store.credentialsFor(store.cameras().first(), untouched()), std::optional(credentials));
    }
    const Camera camera = store.cameras().first();
    QCOMPARE(field == u"url" ? camera.url : camera.substream, typed);
    // Empty credentials and not nullopt: the stream may go ahead without a login, whereas nullopt
    // means that the password isn't known yet.
    QCOMPARE(store.credentialsFor(camera, typed), std::optional(trusted ? credentials : Credentials()));
    QCOMPARE(released.count(), 0);

    store.finishEditing();
    QCOMPARE(released.count(), 1);
    // `camera` is a copy from before the end of the edit, so the same question now gets another
    // answer only because the edit has ended.
    QCOMPARE(store.credentialsFor(camera, typed), std::optional(credentials));
}

// A keyring that refuses, is locked or whose prompt is cancelled: the typed
// password serves this run, the editor is told, and the same edit is not
// written (prompted for) again.
void TestCameraStore::refusedPasswordServesThisRun()
{
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    fixture.passwords.refuseWrites = true;
    CameraStore &store = fixture.open();
    QSignalSpy unstored(&store, &CameraStore::unstoredPasswordsChanged);

    store.typePassword(frontText, QStringLiteral("s3cret"));
    store.finishEditing();
    // The storage counts the attempt although it refused it, so 1 here means asked once and not
    // stored.
    QCOMPARE(fixture.passwords.writes, 1);
    QCOMPARE(store.unstoredPasswords(), QStringList{ frontText });
    QCOMPARE(unstored.count(), 1);
    QCOMPARE(store.credentialsFor(store.cameras().first()),
             std::optional<Credentials>({ QStringLiteral("admin"), QStringLiteral("s3cret") }));
    store.finishEditing();
    // No retry is scheduled after a refusal, so no new prompt appears until the user edits the
    // password again.
    QVERIFY(!fixture.typingPause->isPending());
    QCOMPARE(fixture.passwords.writes, 1);

    // Edited again, the password is offered again, and stored this time.
    fixture.passwords.refuseWrites = false;
    // One character more makes it a new edit, which is what allows the second attempt.
    store.typePassword(frontText, QStringLiteral("s3cret!"));
    fixture.typingPause->fire();
    QCOMPARE(fixture.passwords.writes, 2);
    QCOMPARE(store.unstoredPasswords(), QStringList());
    // Once when the camera entered the list of unstored passwords, and once when the successful
    // write took it out.
    QCOMPARE(unstored.count(), 2);
    QCOMPARE(fixture.passwords.get(frontText), QStringLiteral("s3cret!"));
}

// Quitting ends the edit and waits for the keyring: a password typed just
// before is written, and the store says when nothing is on its way any more.
void TestCameraStore::quittingCanWaitForTypedPasswords()
{
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    CameraStore &store = fixture.open();
    // Set after open(), so the reads at start are already answered and only the operations below
    // are held back.
    fixture.passwords.answerLater = true;
    QSignalSpy written(&store, &CameraStore::passwordsWritten);

    store.typePassword(frontText, QStringLiteral("s3cret"));
    // Typing alone puts nothing on its way; the write begins when the edit ends.
    QVERIFY(!store.writingPasswords());
    store.finishEditing();
    QVERIFY(store.writingPasswords());
    // Removes Gate while Front's write is still open. This must neither report completion early
    // nor cause a second report, so passwordsWritten is expected exactly once, after all the
    // answers.
    store.remove(store.cameras().last().id);
    fixture.passwords.answerAll();
    QVERIFY(!store.writingPasswords());
    QCOMPARE(written.count(), 1);
    QCOMPARE(fixture.passwords.get(frontText), QStringLiteral("s3cret"));
}

void TestCameraStore::passwordsAreReadWithoutWaiting_data()
{
    QTest::addColumn<bool>("readFails");
    // Typed after the store has asked for the stored password but before the answer arrives, so
    // the late answer competes with newer input.
    QTest::addColumn<QString>("typedMeanwhile"); // empty: nothing
    QTest::addColumn<QString>("expected");

    QTest::newRow("read") << false << QString() << "kept";
    QTest::newRow("read fails") << true << QString() << "";
    QTest::newRow("typed before the answer") << false << "typed"
                                             << "typed";
}

void TestCameraStore::passwordsAreReadWithoutWaiting()
{
    QFETCH(bool, readFails);
    QFETCH(QString, typedMeanwhile);
    QFETCH(QString, expected);
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    fixture.passwords.put(frontText, QStringLiteral("kept"));
    // Set before open(), unlike in the test above, because here it is the reads at start that have
    // to be left waiting.
    fixture.passwords.answerLater = true;
    fixture.passwords.refuseReads = readFails;
    CameraStore &store = fixture.open();
    QSignalSpy read(&store, &CameraStore::passwordRead);

    QCOMPARE(fixture.passwords.answers.size(), 2); // both cameras asked for at once
    QVERIFY(!store.passwordKnown(frontID));
    // While the answer is outstanding there are no credentials at all. Empty ones would let a
    // stream log in without the password and be refused.
    QCOMPARE(store.credentialsFor(store.cameras().first()), std::nullopt); // no stream without it
    store.setCameraName(gateText, QStringLiteral("Back Gate"));
    QCOMPARE(fixture.passwords.answers.size(), 2); // an edit meanwhile asks nothing again
    if (!typedMeanwhile.isEmpty()) {
        store.typePassword(frontText, typedMeanwhile);
        store.finishEditing();
    }

    fixture.passwords.answerAll();
    // If something was typed meanwhile, the late answer "kept" must not replace it; a failed read
    // counts as having no password.
    QCOMPARE(store.password(frontID), expected);
    QCOMPARE(store.credentialsFor(store.cameras().first()),
             std::optional<Credentials>({ QStringLiteral("admin"), expected }));
    // Gate has no stored password, and that too is an answer: it becomes known, so its stream
    // isn't held up for ever.
    QVERIFY(store.passwordKnown(gateID));
    // One signal per camera, except that the answer for Front is passed over when a password was
    // typed first, which leaves only Gate's.
    QCOMPARE(read.count(), typedMeanwhile.isEmpty() ? 2 : 1);
    // A failed read must not change the storage: the password is still there for the next start.
    QCOMPARE(fixture.passwords.get(frontText), readFails ? QStringLiteral("kept") : expected);
}

void TestCameraStore::everyAssignmentNotifiesAndWrites()
{
    Fixture fixture;
    fixture.storeRaw("cameras", twoCamerasJSON);
    fixture.storeRaw("selectedCamera", gateText);
    CameraStore &store = fixture.open();
    QSignalSpy camerasSpy(&store, &CameraStore::camerasChanged);
    QSignalSpy selectionSpy(&store, &CameraStore::selectedIDChanged);
    QSignalSpy writeSpy(fixture.settings.get(), &Settings::changed);

    // Unlike the setters for single fields and passwords, these two don't compare with the current
    // value, so assigning the same value still notifies and writes.
    store.setCameras(store.cameras());
    store.setSelectedID(store.selectedID());
    store.setSelectedID(std::nullopt);
    store.setSelectedID(std::nullopt);

    QCOMPARE(camerasSpy.count(), 1);
    QCOMPARE(selectionSpy.count(), 3);
    // One write of the list, then one for each of the three selection assignments, including the
    // second removal of a key that is already gone.
    QCOMPARE(spiedKeys(writeSpy), (QStringList{ "cameras", "selectedCamera", "selectedCamera", "selectedCamera" }));
    QVERIFY(!fixture.readRaw("selectedCamera").isValid());
    // The stored list is rewritten in this program's own form.
    QCOMPARE(fixture.readRaw("cameras").toByteArray(), encodeCameras({ front, storedGate }));
}

void TestCameraStore::keepConnected_data()
{
    QTest::addColumn<QVariant>("stored"); // null: key absent
    QTest::addColumn<bool>("expected");

    // The setting is on by default, so anything that isn't clearly false reads as true.
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("false") << QVariant(false) << false;
    // In the INI format a Boolean comes back from the file as text, so "true" and "false" have to
    // be recognised as strings.
    QTest::newRow("text false, as the file keeps a Boolean") << QVariant("false") << false;
    QTest::newRow("other text") << QVariant("no") << true;
    // Zero would turn into false by an ordinary QVariant conversion; only a Boolean or its text
    // counts.
    QTest::newRow("number zero") << QVariant(0) << true;
}

void TestCameraStore::keepConnected()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, expected);

    Fixture fixture;
    Settings writer(fixture.path());
    if (stored.isValid())
        writer.setValue("keepConnected", stored);
    QCOMPARE(writer.keepConnected(), expected);
    // A second object on the same path must agree with the one that wrote the value.
    QCOMPARE(Settings(fixture.path()).keepConnected(), expected);
}

void TestCameraStore::settingsAnnounceEveryWrite()
{
    Fixture fixture;
    Settings settings(fixture.path());
    QSignalSpy spy(&settings, &Settings::changed);

    settings.setValue("keepConnected", false);
    settings.setValue("keepConnected", false);
    settings.remove("keepConnected");
    settings.remove("keepConnected");

    // Two writes of the same value and two removals, the second of a missing key: changed()
    // reports the write and not a change of value.
    QCOMPARE(spiedKeys(spy), QStringList(4, QStringLiteral("keepConnected")));
    QVERIFY(!fixture.readRaw("keepConnected").isValid());
}

void TestCameraStore::typedSettingsAnnounceRealChanges_data()
{
    // The key doubles as the property name, which lets one test body serve both settings through
    // the meta-object.
    QTest::addColumn<QByteArray>("property"); // named as its key
    QTest::addColumn<QVariant>("stored"); // null: key absent
    QTest::addColumn<QVariant>("written"); // through the property; null: the key removed
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("notified");

    // An absent key reads as on, so switching off is a change; switching on in the next row writes
    // the key and notifies nobody.
    QTest::newRow("keep connected: absent, off")
        << QByteArray("keepConnected") << QVariant() << QVariant(false) << false << 1;
    QTest::newRow("keep connected: absent, on")
        << QByteArray("keepConnected") << QVariant() << QVariant(true) << true << 0;
    QTest::newRow("keep connected: off, on")
        << QByteArray("keepConnected") << QVariant(false) << QVariant(true) << true << 1;
    // "yes" can't be read and counts as on, so off is a change. The text being overwritten is also
    // kept aside, hence the warning expected in the test.
    QTest::newRow("keep connected: not a Boolean, off")
        << QByteArray("keepConnected") << QVariant("yes") << QVariant(false) << false << 1;
    // Removing the key brings back the default, on, and that is a change like any other.
    QTest::newRow("keep connected: off, removed")
        << QByteArray("keepConnected") << QVariant(false) << QVariant() << true << 1;
    // This setting is off by default, the opposite of keepConnected, so here it is switching on
    // that notifies.
    QTest::newRow("tray note: absent, dismissed")
        << QByteArray("trayNoteDismissed") << QVariant() << QVariant(true) << true << 1;
    QTest::newRow("tray note: as the file keeps it, dismissed again")
        << QByteArray("trayNoteDismissed") << QVariant("true") << QVariant(true) << true << 0;
    // The number 1 isn't a Boolean and reads as off, so writing true is a real change.
    QTest::newRow("tray note: not a Boolean, dismissed")
        << QByteArray("trayNoteDismissed") << QVariant(1) << QVariant(true) << true << 1;
    QTest::newRow("tray note: dismissed, removed")
        << QByteArray("trayNoteDismissed") << QVariant(true) << QVariant() << false << 1;
}

// QML binds to these: a write that leaves the value as it reads tells nothing,
// and each write is in the file at once.
void TestCameraStore::typedSettingsAnnounceRealChanges()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, written);
    QFETCH(bool, read);
    QFETCH(int, notified);
    Fixture fixture;
    const QString key = QString::fromLatin1(property);
    // Uses a temporary object, so the seeded value is written before the object under test exists
    // and its signals aren't counted.
    if (stored.isValid())
        Settings(fixture.path()).setValue(key, stored);
    // The only text stored for keepConnected in the table is the unreadable "yes"; the rows with
    // Booleans must not announce a warning that would never come.
    if (property == "keepConnected" && stored.typeId() == QMetaType::QString)
        QTest::ignoreMessage(QtWarningMsg, keptAsideWarning(key));
    Settings settings(fixture.path());
    const QMetaProperty typed = settings.metaObject()->property(settings.metaObject()->indexOfProperty(property));
    // Attached to the property's own notify signal, which fires only if the value read changes,
    // while the spy below counts each write.
    QSignalSpy notifications(&settings, typed.notifySignal());
    QSignalSpy writes(&settings, &Settings::changed);

    if (written.isValid())
        QVERIFY(typed.write(&settings, written));
    else
        settings.remove(key);

    // Removing the key must be visible through the property just as a write is, so both paths
    // share these checks.
    QCOMPARE(typed.read(&settings).toBool(), read);
    QCOMPARE(notifications.count(), notified);
    QCOMPARE(spiedKeys(writes), QStringList{ key });
    // Read by a new object while the first still exists, so the value can't be waiting for the
    // first one's destructor.
    QCOMPARE(Settings(fixture.path()).property(property).toBool(), read);
}

void TestCameraStore::unreadableKeepConnectedIsKeptOnce()
{
    Fixture fixture;
    fixture.writeFile("[General]\nkeepConnected = yes\n");
    // Reading the value gives the default and makes no copy; a copy is made only when a write is
    // about to replace the text.
    QVERIFY(Settings(fixture.path()).keepConnected());
    QCOMPARE(fixture.backups(), QList<QByteArray>());

    // QSettings rewrites every key on each write, so another key's write keeps it aside too.
    {
        Settings settings(fixture.path());
        // The write below concerns the selection, but the warning names keepConnected, since that
        // is the value kept aside.
        QTest::ignoreMessage(QtWarningMsg, keptAsideWarning("keepConnected"));
        settings.setValue("selectedCamera", gateText);
        QVERIFY(settings.keepConnected());
    }
    // The copy holds the value's text without the blanks around it in the file.
    QCOMPARE(fixture.backups(), QList<QByteArray>{ "yes" });

    // The same text, at the next start, is not copied again.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot be read")));
    // A new object has no memory of the earlier copy, so recognising the same text has to rely on
    // the files beside the settings.
    Settings settings(fixture.path());
    settings.setValue("selectedCamera", frontText);
    // Replaces the text with a proper Boolean. It is already kept, so this write makes no second
    // copy either.
    settings.setValue("keepConnected", false);
    QVERIFY(!settings.keepConnected());
    QCOMPARE(fixture.readRaw("keepConnected"), QVariant("false"));
    QCOMPARE(fixture.backups(), QList<QByteArray>{ "yes" });
}

void TestCameraStore::backupNeverOverwrites()
{
    Fixture fixture;
    // A fixed time makes all the copies ask for the same name, which forces the numbering. The
    // name uses dots in the time where a colon would usually stand.
    const QDateTime now(QDate(2026, 12, 16), QTime(15, 40, 12));
    const QString name = fixture.path() + QStringLiteral(".unreadable-2026-12-16T15.40.12");

    QCOMPARE(writeBackup(fixture.path(), "first", now), name);
    QCOMPARE(writeBackup(fixture.path(), "second", now), name + QStringLiteral("-2"));
    // Empty contents are worth a copy of their own and take the next number instead of being
    // skipped.
    QCOMPARE(writeBackup(fixture.path(), "", now), name + QStringLiteral("-3"));
    QCOMPARE(fixture.backups(), (QList<QByteArray>{ "first", "second", "" }));
    QCOMPARE(existingBackup(fixture.path(), "second"), name + QStringLiteral("-2"));
    // The whole contents are compared: "secon" is only the beginning of the second copy, so it
    // doesn't match.
    QCOMPARE(existingBackup(fixture.path(), "secon"), std::nullopt);

    // No folder to write in: no copy, and no endless search for a free name.
    QCOMPARE(writeBackup(fixture.path() + QStringLiteral("/missing/Tovlane.conf"), "x", now), std::nullopt);
}

// Runs without a GUI application, so no display is needed. The include below has to stay, because
// the class with Q_OBJECT is defined in this source file and its generated code is compiled along
// with it.
QTEST_GUILESS_MAIN(TestCameraStore)
#include "tst_camera_store.moc"
