// The settings window with its view and camera editor on the offscreen
// platform, driven by mouse and keyboard, against a real store whose
// passwords go to a throw-away keyring (keyring/run-with-keyring.sh), a
// real stream from the project's test camera, and the scripted ONVIF camera.

#include "app/LaunchAtLogin.h"
#include "app/SettingsWindow.h"
#include "app/WindowArrangement.h"
#include "model/CameraFinder.h"
#include "model/CameraStore.h"
#include "model/Keychain.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "model/SubstreamFinder.h"
#include "support/CameraFields.h"
#include "support/ManualRetryTimer.h"
#include "support/ScriptedOnvifDevice.h"
#include "support/ScriptedPasswordStorage.h"
#include "support/ShownTexts.h"
#include "support/StoredPasswords.h"
#include "support/TestCamera.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

// The real keyring, counting the writes that reach it.
class CountingKeychain final : public PasswordStorage {
public:
    void read(const QString &account, ReadDone done) override { keychain.read(account, std::move(done)); }
    void write(const std::optional<QString> &password, const QString &account, WriteDone done) override
    {
        ++writes;
        keychain.write(password, account, std::move(done));
    }
    bool isPersistent() const override { return keychain.isPersistent(); }

    int writes = 0;
    Keychain keychain;
};

// The shown items with this name, top to bottom: hidden ones and list rows
// already let go of are left out.
QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (item->objectName() == name)
            found << item;
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    visit(root);
    std::stable_sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    return found;
}

QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    const QList<QQuickItem *> items = itemsNamed(root, name);
    return items.isEmpty() ? nullptr : items.first();
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Key by key, as a user types (ASCII only).
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// A loopback port that refuses connections: its server closes at once.
QString refusedURL()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort());
}

struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath(QStringLiteral("Tovlane.conf")) };
    std::unique_ptr<PasswordStorage> passwords;
    CameraStore store;
    LaunchAtLogin launchAtLogin{ dir.filePath(QStringLiteral("autostart")) };
    // Sends nothing unless asked to find cameras, and then only to a loopback
    // port: a closed one unless a test names another.
    CameraFinder finder;
    // Where "Find Sub-stream" asks; nothing is sent unless it is pressed.
    quint16 onvifPort = 9;
    std::unique_ptr<SubstreamFinder> substreamFinder;
    // Fired by hand: a failed stream does not try again by itself.
    ManualRetryTimer *retries = new ManualRetryTimer;
    StreamController stream{ std::unique_ptr<RetryTimer>(retries) };
    std::unique_ptr<SettingsWindow> window;

    explicit Fixture(std::unique_ptr<PasswordStorage> storage = std::make_unique<CountingKeychain>(),
                     quint16 discoveryPort = 9)
        : passwords(std::move(storage)), store(settings, *passwords),
          finder(store,
                 CameraFinder::Options{
                     .discovery = { .target = QHostAddress(QHostAddress::LocalHost), .port = discoveryPort },
                     .client = {} })
    {
    }

    int keyringWrites() const { return static_cast<CountingKeychain &>(*passwords).writes; }

    // Builds the window on first use, as the shell does, and shows it.
    QQuickItem *open()
    {
        if (!window) {
            substreamFinder =
                std::make_unique<SubstreamFinder>(store, SubstreamFinder::Options{ .onvifPort = onvifPort });
            window = std::make_unique<SettingsWindow>(store, settings, launchAtLogin, finder, *substreamFinder, stream);
        }
        window->showAndRaise();
        if (!QTest::qWaitForWindowExposed(window.get()) || !QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return window->rootObject();
    }

    QQuickItem *item(const QString &name) { return itemNamed(window->rootObject(), name); }
    QList<QQuickItem *> items(const QString &name) { return itemsNamed(window->rootObject(), name); }
    QList<QQuickItem *> rows() { return items(QStringLiteral("cameraRow")); }

    void click(QQuickItem *item) { QTest::mouseClick(window.get(), Qt::LeftButton, {}, centreOf(item)); }
    // Scrolls the view the item is in, as far as it goes, to bring the item to its top.
    static void scrollTo(QQuickItem *item)
    {
        QQuickItem *view = item->parentItem();
        while (view && !view->inherits("QQuickFlickable"))
            view = view->parentItem();
        QVERIFY(view);
        const qreal top = item->mapToItem(view->property("contentItem").value<QQuickItem *>(), QPointF()).y();
        const qreal bottom = view->property("contentHeight").toReal() - view->height();
        view->setProperty("contentY", qBound(0.0, top, qMax(0.0, bottom)));
    }
    void clickRow(int index) { click(rows().at(index)); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(window.get(), key, modifiers); }
    QString focusedName() const
    {
        const QQuickItem *focused = window->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }
    QQuickItem *rowOf(const QString &cameraID)
    {
        for (QQuickItem *row : rows())
            if (row->property("cameraID").toString() == cameraID)
                return row;
        return nullptr;
    }

    QString editingID() { return window->rootObject()->property("editingID").toString(); }
    // The name shown in the editor, which follows the camera being edited.
    QString editedName() { return textOf(item(QStringLiteral("nameField"))); }
    int markedRow()
    {
        const QList<QQuickItem *> allRows = rows();
        const QList<QQuickItem *> marks = items(QStringLiteral("menuBarMark"));
        if (marks.size() != 1)
            return -1;
        for (int i = 0; i < allRows.size(); ++i) {
            if (allRows.at(i)->isAncestorOf(marks.first()))
                return i;
        }
        return -1;
    }

    void addCameras(int count)
    {
        for (int i = 0; i < count; ++i)
            store.add();
    }
    QString cameraID(int index) const { return uuidText(store.cameras().at(index).id); }
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void windowIsFixedTitledAndCentred();
    void longNameInTheListEndsInAnEllipsis();
    void firstOpeningCreatesAndEditsCamera1();
    void openingEditsTheMenuBarCamera_data();
    void openingEditsTheMenuBarCamera();
    void choosingARowOnlyChangesTheEditor();
    void addAndRemoveFollowTheList();
    void removeIsOffWhileFindingCameras();
    void foundCamerasAreListedAndPicked();
    void closingKeepsTheViewState();
    void keysMoveThroughTheCameras_data();
    void keysMoveThroughTheCameras();
    void altArrowsMoveTheOpenCamera_data();
    void altArrowsMoveTheOpenCamera();
    void draggingARowMovesItsCamera_data();
    void draggingARowMovesItsCamera();
    void tabFollowsTheVisualOrder();
    void besideTheLiveWindow_data();
    void besideTheLiveWindow();

    void stateLineSaysWhatTheStreamDoes_data();
    void stateLineSaysWhatTheStreamDoes();
    void stateLineOnlyForTheStreamingCamera();

    void typingReachesTheStorePerKeystroke_data();
    void typingReachesTheStorePerKeystroke();
    void fieldWritesReachOnlyKnownCameras_data();
    void fieldWritesReachOnlyKnownCameras();
    void menuBarToggleOnlySwitchesOn();
    void notifyNeedsAnOnvifAddress();
    void passwordRoundTripThroughTheKeyring();
    void passwordNoteWhenKeptOnlyForThisRun_data();
    void passwordNoteWhenKeptOnlyForThisRun();
    void urlPatternsCanBeCopied();
    void substreamFieldUnderTheURL();
    void findSubstreamFillsTheField_data();
    void findSubstreamFillsTheField();

    void keepConnectedFollowsTheSetting_data();
    void keepConnectedFollowsTheSetting();
    void launchAtLoginRegistersOrSpringsBack_data();
    void launchAtLoginRegistersOrSpringsBack();
};

void TestSettings::initTestCase()
{
    if (!qEnvironmentVariableIsSet("TOVLANE_THROWAWAY_KEYRING"))
        QFAIL("run through tests/keyring/run-with-keyring.sh, so that the user's own keyring stays untouched");
}

void TestSettings::init()
{
    // A QML warning is a fault of the view that caused it.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestSettings::windowIsFixedTitledAndCentred()
{
    Fixture f;
    QVERIFY(f.open());
    SettingsWindow &window = *f.window;

    QCOMPARE(window.title(), QStringLiteral("Tovlane Settings"));
    QCOMPARE(window.size(), QSize(680, 440));
    QCOMPARE(window.minimumSize(), QSize(680, 440));
    QCOMPARE(window.maximumSize(), QSize(680, 440));
    QCOMPARE(window.rootObject()->size(), QSizeF(680, 440));
    const Qt::WindowFlags flags = window.flags();
    QVERIFY(flags.testFlags(Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testAnyFlags(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QPoint offCentre = window.geometry().center() - window.screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
}

void TestSettings::longNameInTheListEndsInAnEllipsis()
{
    const QString name = QStringLiteral("Front Door Camera Looking Down the Driveway Toward the Gates");
    Fixture f(std::make_unique<MemoryPasswordStorage>());
    f.store.setCameras({ Camera{ QUuid::createUuid(), name, QStringLiteral("rtsp://127.0.0.1/"), {} } });
    QVERIFY(f.open());
    QQuickItem *row = f.rows().first();
    QQuickItem *rowName = itemNamed(row, QStringLiteral("rowName"));
    QCOMPARE(textOf(rowName), name);
    QVERIFY(rowName->property("truncated").toBool());
    const QRectF inRow = rowName->mapRectToItem(row, QRectF(QPointF(), rowName->size()));
    QVERIFY(QRectF(QPointF(), row->size()).contains(inRow));
}

void TestSettings::firstOpeningCreatesAndEditsCamera1()
{
    Fixture f;
    QVERIFY(f.open());

    QCOMPARE(f.store.cameras().size(), 1);
    const Camera camera = f.store.cameras().first();
    QCOMPARE(camera.name, QStringLiteral("Camera 1"));
    QCOMPARE(camera.url, QStringLiteral("rtsp://"));
    QCOMPARE(f.store.selectedID(), camera.id);
    QCOMPARE(f.editingID(), uuidText(camera.id));

    QCOMPARE(f.rows().size(), 1);
    QCOMPARE(f.markedRow(), 0);
    QCOMPARE(f.editedName(), QStringLiteral("Camera 1"));
    QCOMPARE(textOf(f.item(QStringLiteral("urlField"))), QStringLiteral("rtsp://"));
    QVERIFY(f.item(QStringLiteral("removeButton"))->isEnabled());
    QVERIFY(!f.item(QStringLiteral("noCameraText")));
}

void TestSettings::openingEditsTheMenuBarCamera_data()
{
    QTest::addColumn<bool>("selectSecond");
    QTest::addColumn<int>("edited");
    QTest::newRow("second camera selected") << true << 1;
    QTest::newRow("selection names no camera") << false << 0;
}

void TestSettings::openingEditsTheMenuBarCamera()
{
    QFETCH(bool, selectSecond);
    QFETCH(int, edited);
    Fixture f;
    f.addCameras(3);
    f.store.setSelectedID(selectSecond ? f.store.cameras().at(1).id : QUuid::createUuid());
    QVERIFY(f.open());

    QCOMPARE(f.store.cameras().size(), 3);
    QCOMPARE(f.editingID(), f.cameraID(edited));
    QCOMPARE(f.editedName(), f.store.cameras().at(edited).name);
    QCOMPARE(f.markedRow(), edited);
}

void TestSettings::choosingARowOnlyChangesTheEditor()
{
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    QSignalSpy selections(&f.store, &CameraStore::selectedIDChanged);

    f.clickRow(1);
    QCOMPARE(f.editedName(), QStringLiteral("Camera 2"));
    QVERIFY(f.rows().at(1)->property("highlighted").toBool());
    QVERIFY(!f.rows().at(0)->property("highlighted").toBool());
    QCOMPARE(f.markedRow(), 0);
    QCOMPARE(selections.count(), 0);
}

void TestSettings::addAndRemoveFollowTheList()
{
    Fixture f;
    f.addCameras(1);
    QVERIFY(f.open());
    const QUuid first = f.store.cameras().first().id;

    // Added: edited at once, while the menu bar keeps its camera.
    f.click(f.item(QStringLiteral("addButton")));
    QCOMPARE(f.store.cameras().size(), 2);
    QCOMPARE(f.editingID(), f.cameraID(1));
    QCOMPARE(f.editedName(), QStringLiteral("Camera 2"));
    QCOMPARE(f.store.selectedID(), first);
    QCOMPARE(f.markedRow(), 0);

    // With two cameras, removing the edited one opens the other.
    f.clickRow(0);
    f.click(f.item(QStringLiteral("removeButton")));
    QCOMPARE(f.store.cameras().size(), 1);
    QCOMPARE(f.editedName(), QStringLiteral("Camera 2"));
    QCOMPARE(f.editingID(), f.cameraID(0));
    QCOMPARE(f.markedRow(), 0);

    // Removing the last one leaves the placeholder and nothing to remove.
    f.click(f.item(QStringLiteral("removeButton")));
    QVERIFY(f.store.cameras().isEmpty());
    QVERIFY(f.rows().isEmpty());
    QVERIFY(!f.item(QStringLiteral("nameField")));
    QCOMPARE(textOf(f.item(QStringLiteral("noCameraText"))), QStringLiteral("Add a camera with the + button"));
    QVERIFY(!f.item(QStringLiteral("removeButton"))->isEnabled());

    f.click(f.item(QStringLiteral("addButton")));
    QCOMPARE(f.editedName(), QStringLiteral("Camera 1"));
    QCOMPARE(f.markedRow(), 0);
    QVERIFY(!f.item(QStringLiteral("noCameraText")));
}

void TestSettings::removeIsOffWhileFindingCameras()
{
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    QQuickItem *remove = f.item(QStringLiteral("removeButton"));
    QVERIFY(remove->isEnabled());

    // The editor is hidden, so nothing would show which camera goes.
    f.click(f.item(QStringLiteral("findCamerasButton")));
    QVERIFY(!f.item(QStringLiteral("nameField")));
    QVERIFY(!remove->isEnabled());
    f.click(remove);
    QCOMPARE(f.store.cameras().size(), 2);

    f.clickRow(1);
    QCOMPARE(f.editedName(), QStringLiteral("Camera 2"));
    QVERIFY(remove->isEnabled());
}

// A found camera's row names it, marks it once it is among the cameras, and
// a click puts its address into the form.
void TestSettings::foundCamerasAreListedAndPicked()
{
    ScriptedOnvifDevice camera({ "--name", "Porch" });
    QVERIFY(!camera.discoveryAddress.isEmpty());
    const QString address = QUrl(camera.deviceService).authority();
    Fixture f(std::make_unique<CountingKeychain>(),
              quint16(camera.discoveryAddress.sliced(camera.discoveryAddress.lastIndexOf(u':') + 1).toUInt()));
    f.addCameras(1);
    QVERIFY(f.open());

    f.click(f.item(QStringLiteral("findCamerasButton")));
    QTRY_COMPARE_WITH_TIMEOUT(f.items(QStringLiteral("foundCameraRow")).size(), 1, 10000);
    QQuickItem *row = f.item(QStringLiteral("foundCameraRow"));
    const QStringList texts = shownTexts(row);
    QCOMPARE(texts.size(), 2);
    QCOMPARE(texts.first(), QStringLiteral("Porch"));
    QVERIFY2(texts.last().endsWith(address), qPrintable(texts.last()));
    QVERIFY(!itemNamed(row, QStringLiteral("alreadyAddedMark")));

    f.store.setCameraURL(f.cameraID(0), QStringLiteral("rtsp://127.0.0.1/live"));
    QVERIFY(itemNamed(row, QStringLiteral("alreadyAddedMark")));
    f.store.setCameraURL(f.cameraID(0), QStringLiteral("rtsp://"));
    QVERIFY(!itemNamed(row, QStringLiteral("alreadyAddedMark")));

    f.click(row);
    QCOMPARE(textOf(f.item(QStringLiteral("addressField"))), address);
    QVERIFY(row->property("highlighted").toBool());
}

void TestSettings::closingKeepsTheViewState()
{
    Fixture f;
    f.addCameras(2);
    QQuickItem *root = f.open();
    QVERIFY(root);
    f.clickRow(1);

    // Made outside the window while it is open: not shown until the next run.
    QVERIFY(f.launchAtLogin.enable(QStringLiteral("/usr/bin/tovlane")));
    // Moved as the window system reports a move by the user.
    QSignalSpy moves(f.window.get(), &QWindow::xChanged);
    const QPoint movedTo = f.window->position() + QPoint(30, 20);
    f.window->setPosition(movedTo);
    QTRY_COMPARE(moves.count(), 1);
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.open(), root);
    QCOMPARE(f.window->position(), movedTo);
    QCOMPARE(f.editedName(), QStringLiteral("Camera 2"));
    QVERIFY(!f.item(QStringLiteral("launchAtLoginToggle"))->property("checked").toBool());

    // Each showing opens a first camera when there is none.
    f.click(f.item(QStringLiteral("removeButton")));
    f.click(f.item(QStringLiteral("removeButton")));
    QVERIFY(f.store.cameras().isEmpty());
    f.window->close();
    QVERIFY(f.open());
    QCOMPARE(f.store.cameras().size(), 1);
    QCOMPARE(f.editedName(), QStringLiteral("Camera 1"));
}

void TestSettings::keysMoveThroughTheCameras_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<int>("edited");
    QTest::newRow("down") << 4 << QList{ Qt::Key_Down } << 2;
    QTest::newRow("up stops at the top") << 4 << QList{ Qt::Key_Up, Qt::Key_Up } << 0;
    QTest::newRow("end, down stops there") << 4 << QList{ Qt::Key_End, Qt::Key_Down } << 3;
    // More rows than the list shows: the list scrolls to the row reached.
    QTest::newRow("end of a long list") << 30 << QList{ Qt::Key_End } << 29;
    QTest::newRow("end, home of a long list") << 30 << QList{ Qt::Key_End, Qt::Key_Home } << 0;
}

// The keys act on the list the user clicked in, and each camera they reach is
// opened in the editor as a click opens it; the menu-bar camera stays.
void TestSettings::keysMoveThroughTheCameras()
{
    QFETCH(int, cameras);
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(int, edited);
    Fixture f;
    f.addCameras(cameras);
    QVERIFY(f.open());
    QSignalSpy selections(&f.store, &CameraStore::selectedIDChanged);
    f.clickRow(1);
    QCOMPARE(f.window->activeFocusItem(), f.rowOf(f.cameraID(1)));

    for (const Qt::Key key : keys)
        f.press(key);
    QCOMPARE(f.editingID(), f.cameraID(edited));
    QCOMPARE(f.editedName(), f.store.cameras().at(edited).name);
    QCOMPARE(selections.count(), 0);

    // The row reached has the keyboard, is highlighted, framed and in view.
    QQuickItem *list = f.item(QStringLiteral("cameraList"));
    QQuickItem *row = f.rowOf(f.cameraID(edited));
    QVERIFY(row);
    QCOMPARE(f.window->activeFocusItem(), row);
    QTRY_VERIFY(QRectF(QPointF(), list->size()).contains(row->mapRectToItem(list, QRectF(QPointF(), row->size()))));
    for (QQuickItem *each : f.rows()) {
        QCOMPARE(each->property("highlighted").toBool(), each == row);
        QCOMPARE(itemNamed(each, QStringLiteral("rowFocusFrame")) != nullptr, each == row);
    }

    // Without the keyboard the list keeps the highlight but shows no frame.
    f.click(f.item(QStringLiteral("nameField")));
    QVERIFY(row->property("highlighted").toBool());
    QVERIFY(!itemNamed(row, QStringLiteral("rowFocusFrame")));
}

void TestSettings::altArrowsMoveTheOpenCamera_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys");
    QTest::addColumn<int>("row");
    QTest::newRow("down") << QList{ Qt::Key_Down } << 2;
    QTest::newRow("up") << QList{ Qt::Key_Up } << 0;
    QTest::newRow("up stops at the top") << QList{ Qt::Key_Up, Qt::Key_Up } << 0;
    QTest::newRow("down stops at the end") << QList{ Qt::Key_Down, Qt::Key_Down, Qt::Key_Down } << 3;
}

// Alt+Up and Alt+Down move the open camera in the list, which is the order
// kept in the settings; it stays open, with the keyboard, and the menu-bar
// camera stays.
void TestSettings::altArrowsMoveTheOpenCamera()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(int, row);
    Fixture f;
    f.addCameras(4);
    QVERIFY(f.open());
    QSignalSpy selections(&f.store, &CameraStore::selectedIDChanged);
    const QString moved = f.cameraID(1);
    f.clickRow(1);

    for (const Qt::Key key : keys)
        f.press(key, Qt::AltModifier);
    QCOMPARE(f.cameraID(row), moved);
    QCOMPARE(f.editingID(), moved);
    QCOMPARE(f.window->activeFocusItem(), f.rowOf(moved));
    // Shown at its new place: as many rows above it as cameras before it.
    const QList<QQuickItem *> rows = f.rows();
    QTRY_COMPARE(std::count_if(rows.begin(), rows.end(),
                               [&](const QQuickItem *each) { return each->y() < f.rowOf(moved)->y(); }),
                 qsizetype(row));
    QCOMPARE(selections.count(), 0);
}

void TestSettings::draggingARowMovesItsCamera_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("onto");
    QTest::newRow("down") << 0 << 2;
    QTest::newRow("up") << 3 << 1;
    QTest::newRow("below the last row") << 1 << 4;
}

// A row dragged onto another takes its place (onto the empty space below the
// rows: the end), and its camera is the one open.
void TestSettings::draggingARowMovesItsCamera()
{
    QFETCH(int, from);
    QFETCH(int, onto);
    Fixture f;
    f.addCameras(4);
    QVERIFY(f.open());
    const QString moved = f.cameraID(from);
    QQuickItem *dragged = f.rowOf(moved);
    const QPoint start = centreOf(dragged);
    const QPoint end = start + QPoint(0, int((onto - from) * dragged->height()));

    QTest::mousePress(f.window.get(), Qt::LeftButton, {}, start);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(f.window.get(), start + (end - start) * step / 10);
    QVERIFY(f.item(QStringLiteral("dropLine")));
    QTest::mouseRelease(f.window.get(), Qt::LeftButton, {}, end);

    const int row = std::min(onto, 3);
    QCOMPARE(f.cameraID(row), moved);
    QCOMPARE(f.editingID(), moved);
    QVERIFY(!f.item(QStringLiteral("dropLine")));
}

// Tab goes down the list's column (into the list at the edited row), then
// down the editor, then along the options at the bottom, and Shift+Tab goes
// the same way back.
void TestSettings::tabFollowsTheVisualOrder()
{
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    f.clickRow(0);
    const QStringList order{ "cameraRow",           "addButton",          "removeButton",   "findCamerasButton",
                             "nameField",           "urlField",           "substreamField", "findSubstreamButton",
                             "usernameField",       "passwordField",      "menuBarToggle",  "onvifField",
                             "keepConnectedToggle", "launchAtLoginToggle" };

    QStringList forward{ f.focusedName() };
    for (qsizetype i = 0; i < order.size(); ++i) {
        f.press(Qt::Key_Tab);
        forward << f.focusedName();
    }
    QCOMPARE(forward, order + QStringList{ order.first() });

    QStringList back{ f.focusedName() };
    for (qsizetype i = 0; i < order.size(); ++i) {
        f.press(Qt::Key_Backtab, Qt::ShiftModifier);
        back << f.focusedName();
    }
    QStringList reversed = order;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(back, QStringList{ order.first() } + reversed);
}

void TestSettings::besideTheLiveWindow_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("settings");
    QTest::addColumn<QPoint>("live");
    // 680 + 24 + 456 = 1160 wide, 440 high.
    QTest::newRow("room for both") << QRect(0, 0, 1280, 800) << QPoint(60, 180) << QPoint(764, 180);
    QTest::newRow("second screen, below a panel")
        << QRect(1280, 30, 1920, 1050) << QPoint(1660, 335) << QPoint(2364, 335);
    QTest::newRow("too narrow: at the edges") << QRect(0, 0, 1024, 600) << QPoint(0, 80) << QPoint(568, 80);
    QTest::newRow("too low: at the top") << QRect(0, 0, 1280, 400) << QPoint(60, 0) << QPoint(764, 0);
}

void TestSettings::besideTheLiveWindow()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, settings);
    QFETCH(QPoint, live);
    const PairPositions placed = sideBySide(QSize(680, 440), QSize(456, 300), available, 24);
    QCOMPARE(placed.left, settings);
    QCOMPARE(placed.right, live);
}

void TestSettings::stateLineSaysWhatTheStreamDoes_data()
{
    QTest::addColumn<QString>("source"); // "camera": the test camera
    QTest::addColumn<QString>("first"); // "failure": the controller's sentence
    QTest::addColumn<QString>("after");
    QTest::addColumn<QColor>("dot");
    QTest::newRow("live") << "camera"
                          << "Connecting…"
                          << "Live · 320×180 · H.264" << QColor("#2ea44f");
    QTest::newRow("refused") << "refused"
                             << "Connecting…"
                             << "failure" << QColor("#d93025");
    // The new camera's URL as the first start gives it: failed at once.
    QTest::newRow("rtsp:// only") << "rtsp://"
                                  << "failure"
                                  << "failure" << QColor("#d93025");
}

// Under the URL of the camera that streams: connecting, then live with the
// picture's size and codec, or the failure sentence the live view shows.
void TestSettings::stateLineSaysWhatTheStreamDoes()
{
    QFETCH(QString, source);
    QFETCH(QString, first);
    QFETCH(QString, after);
    QFETCH(QColor, dot);
    std::optional<TestCamera> camera;
    if (source == u"camera") {
        camera.emplace(QStringList{ "--width", "320", "--height", "180" });
        QVERIFY(!camera->url.isEmpty());
    }
    const QString url = camera ? camera->url : source == u"refused" ? refusedURL() : source;
    Fixture f;
    f.addCameras(1);
    f.store.setCameraURL(f.cameraID(0), url);
    QVERIFY(f.open());
    QQuickItem *line = f.item(QStringLiteral("streamState"));
    QCOMPARE(textOf(line), QStringLiteral("Connects when the live picture is shown."));
    QVERIFY(!f.item(QStringLiteral("streamStateDot")));

    f.stream.play({ url, {}, {} });
    QCOMPARE(textOf(line), first == u"failure" ? f.stream.statusMessage() : first);
    QVERIFY(f.item(QStringLiteral("streamStateDot")));
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() != StreamController::Connecting; }, 15000));
    QCOMPARE(textOf(line), after == u"failure" ? f.stream.statusMessage() : after);
    QVERIFY(!textOf(line).isEmpty());
    QCOMPARE(f.item(QStringLiteral("streamStateDot"))->property("color").value<QColor>(), dot);

    // A failed stream is connecting again when it retries.
    if (f.stream.status() == StreamController::Failed && f.retries->isPending()) {
        f.retries->fire();
        QCOMPARE(textOf(line), QStringLiteral("Connecting…"));
    }
    f.stream.stop();
    QCOMPARE(textOf(line), QStringLiteral("Connects when the live picture is shown."));
}

// Another camera's editor does not show the stream's state as its own.
void TestSettings::stateLineOnlyForTheStreamingCamera()
{
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    f.stream.play({ refusedURL(), {}, {} });
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 15000));
    QCOMPARE(textOf(f.item(QStringLiteral("streamState"))), f.stream.statusMessage());

    f.clickRow(1);
    QCOMPARE(textOf(f.item(QStringLiteral("streamState"))),
             QStringLiteral("Connects when it is shown in the menu bar."));
    QVERIFY(!f.item(QStringLiteral("streamStateDot")));

    // Switched on for the menu bar, it is the camera that streams.
    f.click(f.item(QStringLiteral("menuBarToggle")));
    QCOMPARE(textOf(f.item(QStringLiteral("streamState"))), f.stream.statusMessage());
}

void TestSettings::typingReachesTheStorePerKeystroke_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("name") << "nameField"
                          << "Camera 1"
                          << "Camera 1 Hall";
    QTest::newRow("url") << "urlField"
                         << "rtsp://"
                         << "rtsp://10.0.0.5/h264";
    QTest::newRow("username") << "usernameField"
                              << ""
                              << "Admin";
    QTest::newRow("sub-stream") << "substreamField"
                                << ""
                                << "rtsp://10.0.0.5/sub";
    QTest::newRow("ONVIF address") << "onvifField"
                                   << ""
                                   << "10.0.0.5:8080";
}

void TestSettings::typingReachesTheStorePerKeystroke()
{
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    QSignalSpy changes(&f.store, &CameraStore::camerasChanged);
    const auto storedText = [&] {
        const Camera camera = f.store.cameras().first();
        return field == u"nameField"     ? camera.name
            : field == u"urlField"       ? camera.url
            : field == u"substreamField" ? camera.substream
            : field == u"onvifField"     ? camera.onvif
                                         : camera.username;
    };

    f.click(f.item(field));
    QTest::keyClick(f.window.get(), Qt::Key_End);
    for (qsizetype typed = before.size(); typed < after.size(); ++typed) {
        typeText(f.window.get(), after.mid(typed, 1));
        QCOMPARE(storedText(), after.left(typed + 1));
    }
    QCOMPARE(changes.count(), after.size() - before.size());
    QCOMPARE(textOf(f.item(field)), after);
    QCOMPARE(f.store.cameras().at(1).name, QStringLiteral("Camera 2"));
    if (field == u"nameField")
        QCOMPARE(textOf(itemNamed(f.rows().first(), QStringLiteral("rowName"))), after);

    // A change made elsewhere shows in the open editor.
    typeIntoCamera(f.store, f.cameraID(0), QString(field).remove(QStringLiteral("Field")), before);
    QCOMPARE(textOf(f.item(field)), before);
}

void TestSettings::fieldWritesReachOnlyKnownCameras_data()
{
    QTest::addColumn<QString>("id"); // "edited" stands for the camera's id
    QTest::addColumn<QString>("field"); // "notify" switches it on; the others are typed "Gate"
    QTest::addColumn<QStringList>("stored"); // name, url, username, substream, onvif, notify afterwards
    const QStringList unchanged{ "Camera 1", "rtsp://", "", "", "", "false" };
    QTest::newRow("name") << "edited"
                          << "name" << QStringList{ "Gate", "rtsp://", "", "", "", "false" };
    QTest::newRow("url") << "edited"
                         << "url" << QStringList{ "Camera 1", "Gate", "", "", "", "false" };
    QTest::newRow("username") << "edited"
                              << "username" << QStringList{ "Camera 1", "rtsp://", "Gate", "", "", "false" };
    QTest::newRow("substream") << "edited"
                               << "substream" << QStringList{ "Camera 1", "rtsp://", "", "Gate", "", "false" };
    QTest::newRow("onvif") << "edited"
                           << "onvif" << QStringList{ "Camera 1", "rtsp://", "", "", "Gate", "false" };
    QTest::newRow("notify") << "edited"
                            << "notify" << QStringList{ "Camera 1", "rtsp://", "", "", "", "true" };
    QTest::newRow("another camera") << uuidText(QUuid::createUuid()) << "name" << unchanged;
    QTest::newRow("not an id") << "Camera 1"
                               << "name" << unchanged;
    QTest::newRow("notify, another camera") << uuidText(QUuid::createUuid()) << "notify" << unchanged;
}

// Each typed write lands in the store and in the settings file, and only for
// a camera the store has.
void TestSettings::fieldWritesReachOnlyKnownCameras()
{
    QFETCH(QString, id);
    QFETCH(QString, field);
    QFETCH(QStringList, stored);
    Fixture f;
    f.addCameras(1);
    const Camera before = f.store.cameras().first();
    QSignalSpy changes(&f.store, &CameraStore::camerasChanged);
    const QString target = id == u"edited" ? f.cameraID(0) : id;

    if (field == u"notify")
        f.store.setCameraNotify(target, true);
    else
        typeIntoCamera(f.store, target, field, QStringLiteral("Gate"));
    const Camera after = f.store.cameras().first();
    QCOMPARE(f.store.cameras().size(), 1);
    QCOMPARE(after.id, before.id);
    QCOMPARE(QStringList({ after.name, after.url, after.username, after.substream, after.onvif,
                           after.notify ? "true" : "false" }),
             stored);
    QCOMPARE(changes.count(), after == before ? 0 : 1);
    const Settings reread(f.dir.filePath(QStringLiteral("Tovlane.conf")));
    QCOMPARE(decodeCameras(reread.value(QStringLiteral("cameras")).toByteArray()),
             std::optional(QList<Camera>{ after }));
}

void TestSettings::menuBarToggleOnlySwitchesOn()
{
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    QSignalSpy selections(&f.store, &CameraStore::selectedIDChanged);
    const std::optional<QUuid> first = f.store.selectedID();

    f.click(f.item(QStringLiteral("menuBarToggle")));
    QVERIFY(f.item(QStringLiteral("menuBarToggle"))->property("checked").toBool());
    QCOMPARE(f.store.selectedID(), first);
    QCOMPARE(selections.count(), 0);

    f.clickRow(1);
    QVERIFY(!f.item(QStringLiteral("menuBarToggle"))->property("checked").toBool());
    f.click(f.item(QStringLiteral("menuBarToggle")));
    QCOMPARE(f.store.selectedID(), f.store.cameras().at(1).id);
    QVERIFY(f.item(QStringLiteral("menuBarToggle"))->property("checked").toBool());
    QCOMPARE(f.markedRow(), 1);

    // The switch that was turned off and back follows the selection again.
    f.clickRow(0);
    QVERIFY(!f.item(QStringLiteral("menuBarToggle"))->property("checked").toBool());
}

void TestSettings::notifyNeedsAnOnvifAddress()
{
    Fixture f;
    f.addCameras(2);
    QVERIFY(f.open());
    QQuickItem *notify = f.item(QStringLiteral("notifyToggle"));
    QCOMPARE(notify->property("text").toString(), QStringLiteral("Notify me of motion"));
    QVERIFY(!notify->isEnabled());

    f.click(f.item(QStringLiteral("onvifField")));
    typeText(f.window.get(), QStringLiteral("10.0.0.5"));
    QVERIFY(notify->isEnabled());
    f.click(notify);
    QVERIFY(f.store.cameras().first().notify);
    QVERIFY(notifiesOfMotion(f.store.cameras().first()));
    QVERIFY(!f.store.cameras().at(1).notify);

    // Without an address again, the camera tells nothing, and the switch waits.
    f.click(f.item(QStringLiteral("onvifField")));
    QTest::keyClick(f.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.window.get(), Qt::Key_Backspace);
    QVERIFY(!notify->isEnabled());
    QVERIFY(!notifiesOfMotion(f.store.cameras().first()));
}

// The keyring gets a typed password once, when the user is done with the
// field, not at every keystroke: each write may be a keyring prompt.
void TestSettings::passwordRoundTripThroughTheKeyring()
{
    Fixture f;
    f.addCameras(2);
    const QUuid first = f.store.cameras().at(0).id;
    const QUuid second = f.store.cameras().at(1).id;
    auto &keychain = static_cast<CountingKeychain &>(*f.passwords).keychain;
    f.store.setPassword(QStringLiteral("pä55 wörd"), first);
    QCOMPARE(readPassword(keychain, uuidText(first)), QStringLiteral("pä55 wörd"));
    QCOMPARE(f.keyringWrites(), 1);
    QVERIFY(f.open());
    const int revision = f.store.passwordRevision();

    // Shown masked, and opening writes nothing.
    QQuickItem *field = f.item(QStringLiteral("passwordField"));
    QCOMPARE(textOf(field), QStringLiteral("pä55 wörd"));
    QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
    QCOMPARE(f.keyringWrites(), 1);

    // Another camera's editor shows its own password; what is typed is kept
    // at once and written on Enter.
    f.clickRow(1);
    QCOMPARE(textOf(f.item(QStringLiteral("passwordField"))), QString());
    f.click(f.item(QStringLiteral("passwordField")));
    typeText(f.window.get(), QStringLiteral("xy"));
    QCOMPARE(f.store.password(second), QStringLiteral("xy"));
    QCOMPARE(f.store.passwordRevision(), revision + 2);
    QCOMPARE(f.keyringWrites(), 1);
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    QCOMPARE(f.keyringWrites(), 2);
    QCOMPARE(readPassword(keychain, uuidText(second)), QStringLiteral("xy"));

    // Clearing deletes the item, counted as one change.
    f.clickRow(0);
    QCOMPARE(f.keyringWrites(), 2);
    QCOMPARE(textOf(f.item(QStringLiteral("passwordField"))), QStringLiteral("pä55 wörd"));
    f.click(f.item(QStringLiteral("passwordField")));
    QTest::keyClick(f.window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.window.get(), Qt::Key_Backspace);
    QTest::keyClick(f.window.get(), Qt::Key_Return);
    QCOMPARE(f.store.passwordRevision(), revision + 3);
    QCOMPARE(f.keyringWrites(), 3);
    QCOMPARE(readPassword(keychain, uuidText(first)), std::nullopt);
}

void TestSettings::passwordNoteWhenKeptOnlyForThisRun_data()
{
    QTest::addColumn<QString>("storage");
    QTest::addColumn<QString>("note"); // empty: none shown
    QTest::newRow("keyring") << "keyring" << QString();
    QTest::newRow("memory only") << "memory"
                                 << "No keyring available: the password is kept only until Tovlane quits.";
    QTest::newRow("keyring refuses") << "refusing"
                                     << "The keyring did not store the password: it is kept only until Tovlane quits.";
}

void TestSettings::passwordNoteWhenKeptOnlyForThisRun()
{
    QFETCH(QString, storage);
    QFETCH(QString, note);
    auto refusing = std::make_unique<ScriptedPasswordStorage>();
    refusing->refuseWrites = true;
    Fixture f(storage == u"keyring"      ? std::unique_ptr<PasswordStorage>(std::make_unique<CountingKeychain>())
                  : storage == u"memory" ? std::make_unique<MemoryPasswordStorage>()
                                         : std::unique_ptr<PasswordStorage>(std::move(refusing)));
    f.addCameras(2);
    QVERIFY(f.open());
    f.click(f.item(QStringLiteral("passwordField")));
    typeText(f.window.get(), QStringLiteral("pw"));
    QTest::keyClick(f.window.get(), Qt::Key_Return);

    QQuickItem *shown = f.item(QStringLiteral("passwordNote"));
    QCOMPARE(textOf(shown), note.isEmpty() ? QStringLiteral("<missing>") : note);
    // A refusal is about the camera whose password it was.
    f.clickRow(1);
    QCOMPARE(f.item(QStringLiteral("passwordNote")) != nullptr, storage == u"memory");
}

void TestSettings::urlPatternsCanBeCopied()
{
    Fixture f;
    QVERIFY(f.open());
    QStringList makers;
    for (QQuickItem *maker : f.items(QStringLiteral("urlMaker")))
        makers << textOf(maker);
    QCOMPARE(makers, QStringList({ "Hikvision", "Dahua / Amcrest", "Reolink", "TP-Link Tapo", "UniFi Protect" }));
    const QList<QQuickItem *> patterns = f.items(QStringLiteral("urlPattern"));
    QCOMPARE(patterns.size(), 5);

    // Copied as shown: nothing in the patterns is read as markup.
    const QStringList expected{ "rtsp://IP:554/cam/realmonitor?channel=1&subtype=0", "rtsp://IP:7447/<stream id>" };
    for (QQuickItem *pattern : { patterns.at(1), patterns.at(4) }) {
        // The editor is taller than the window.
        Fixture::scrollTo(pattern);
        f.click(pattern);
        QTest::keyClick(f.window.get(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f.window.get(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected.at(pattern == patterns.at(1) ? 0 : 1));
    }
}

// Under the URL, told apart for screen readers as for the eye; what is typed
// goes to a new host with the password only once the edit ends.
void TestSettings::substreamFieldUnderTheURL()
{
    Fixture f;
    f.addCameras(1);
    f.store.setPassword(QStringLiteral("pw"), f.store.cameras().first().id);
    QVERIFY(f.open());
    QQuickItem *field = f.item(QStringLiteral("substreamField"));
    QVERIFY(field);
    QVERIFY(field->mapToScene(QPointF()).y() > f.item(QStringLiteral("urlField"))->mapToScene(QPointF()).y());
    QCOMPARE(textOf(f.item(QStringLiteral("substreamLabel"))), QStringLiteral("Sub-stream URL"));
    const QString hint = QStringLiteral("a smaller stream for the popover; leave empty to use the URL above");
    QCOMPARE(textOf(f.item(QStringLiteral("substreamHint"))), hint);
    QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("optional"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Sub-stream URL"));
    QCOMPARE(accessible->text(QAccessible::Description), hint);

    QSignalSpy released(&f.store, &CameraStore::credentialsReleased);
    const QString typed = QStringLiteral("rtsp://10.0.0.5/sub");
    f.click(field);
    typeText(f.window.get(), typed);
    const Camera camera = f.store.cameras().first();
    QCOMPARE(camera.substream, typed);
    QCOMPARE(f.store.credentialsFor(camera, typed), std::optional(Credentials()));
    QCOMPARE(released.count(), 0);

    f.press(Qt::Key_Tab);
    QCOMPARE(f.focusedName(), QStringLiteral("findSubstreamButton"));
    QCOMPARE(released.count(), 1);
    QCOMPARE(f.store.credentialsFor(camera, typed), std::optional(Credentials{ QString(), QStringLiteral("pw") }));
}

void TestSettings::findSubstreamFillsTheField_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("substream");
    QTest::addColumn<QString>("failure"); // %1: the port asked
    QTest::newRow("the camera answers") << true << "rtsp://127.0.0.1:8554/live?profile=sub"
                                        << "";
    QTest::newRow("nothing answers") << false << ""
                                     << "The camera did not answer over ONVIF at 127.0.0.1:%1.";
}

// Nothing goes to the camera before the press; while it asks, the button
// waits; then the field shows the sub-stream, or the line under it why not.
void TestSettings::findSubstreamFillsTheField()
{
    QFETCH(bool, answers);
    QFETCH(QString, substream);
    QFETCH(QString, failure);
    std::optional<ScriptedOnvifDevice> camera;
    Fixture f;
    if (answers) {
        camera.emplace(QStringList{ "--password", "s3cret", "--stream-url", "rtsp://127.0.0.1:8554/live", "--profile",
                                    "main:1920x1080", "--profile", "sub:640x360" });
        QVERIFY(!camera->deviceService.isEmpty());
        f.onvifPort = quint16(QUrl(camera->deviceService).port());
    } else {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        f.onvifPort = closed.serverPort();
    }
    f.addCameras(1);
    const QString id = f.cameraID(0);
    f.store.setCameraURL(id, QStringLiteral("rtsp://127.0.0.1:8554/live"));
    f.store.setCameraUsername(id, QStringLiteral("admin"));
    f.store.finishEditing();
    f.store.setPassword(QStringLiteral("s3cret"), f.store.cameras().first().id);
    QVERIFY(f.open());
    if (!answers) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^GetSystemDateAndTime: ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^failed: ")));
    }
    QQuickItem *button = f.item(QStringLiteral("findSubstreamButton"));
    QCOMPARE(textOf(button), QStringLiteral("Find Sub-stream"));
    QQuickItem *busy = f.item(QStringLiteral("substreamBusy"));
    QVERIFY(!busy->property("running").toBool());
    if (camera)
        QCOMPARE(camera->calls(), QStringList());

    f.click(button);
    QVERIFY(!button->isEnabled());
    QVERIFY(busy->property("running").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 10000);
    QVERIFY(!busy->property("running").toBool());
    QCOMPARE(textOf(f.item(QStringLiteral("substreamField"))), substream);
    QCOMPARE(f.store.cameras().first().substream, substream);
    QCOMPARE(f.store.cameras().first().url, QStringLiteral("rtsp://127.0.0.1:8554/live"));
    QCOMPARE(textOf(f.item(QStringLiteral("substreamFailure"))),
             failure.isEmpty() ? QStringLiteral("<missing>") : failure.arg(f.onvifPort));

    // Another camera's editor does not speak of this search.
    if (!answers) {
        f.click(f.item(QStringLiteral("addButton")));
        QVERIFY(!f.item(QStringLiteral("substreamFailure")));
    }
}

void TestSettings::keepConnectedFollowsTheSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("never changed") << QVariant() << true;
    QTest::newRow("turned off") << QVariant(false) << false;
    QTest::newRow("turned on") << QVariant(true) << true;
    QTest::newRow("not a Boolean, kept aside") << QVariant("yes") << true;
}

void TestSettings::keepConnectedFollowsTheSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);
    Fixture f;
    if (stored.isValid())
        f.settings.setValue(QStringLiteral("keepConnected"), stored);
    if (stored.typeId() == QMetaType::QString)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Settings: the stored \"keepConnected\" cannot be read")));
    QVERIFY(f.open());
    QQuickItem *toggle = f.item(QStringLiteral("keepConnectedToggle"));
    QCOMPARE(toggle->property("checked").toBool(), shown);

    QSignalSpy changes(&f.settings, &Settings::changed);
    f.click(toggle);
    QCOMPARE(toggle->property("checked").toBool(), !shown);
    QCOMPARE(f.settings.keepConnected(), !shown);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().first().toString(), QStringLiteral("keepConnected"));

    // A value that is no Boolean is copied beside the file before it is replaced.
    const QStringList kept = QDir(f.dir.path()).entryList({ QStringLiteral("Tovlane.conf.unreadable-*") });
    QCOMPARE(kept.size(), stored.typeId() == QMetaType::QString ? 1 : 0);
    for (const QString &name : kept) {
        QFile copy(f.dir.filePath(name));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), stored.toByteArray());
    }
}

void TestSettings::launchAtLoginRegistersOrSpringsBack_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("folderBlocked");
    QTest::addColumn<bool>("checkedAfter");
    QTest::newRow("turn on") << false << false << true;
    QTest::newRow("turn off") << true << false << false;
    // A file where the autostart folder should be: the entry cannot be written.
    QTest::newRow("turn on refused") << false << true << false;
}

void TestSettings::launchAtLoginRegistersOrSpringsBack()
{
    QFETCH(bool, registered);
    QFETCH(bool, folderBlocked);
    QFETCH(bool, checkedAfter);
    Fixture f;
    if (registered)
        QVERIFY(f.launchAtLogin.enable(QStringLiteral("/usr/bin/tovlane")));
    if (folderBlocked) {
        QFile blocker(f.dir.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    QVERIFY(f.open());
    QQuickItem *toggle = f.item(QStringLiteral("launchAtLoginToggle"));
    QCOMPARE(toggle->property("checked").toBool(), registered);

    f.click(toggle);
    QCOMPARE(toggle->property("checked").toBool(), checkedAfter);
    QCOMPARE(f.launchAtLogin.isEnabled(), checkedAfter);
    if (checkedAfter)
        QVERIFY(QFile(f.launchAtLogin.entryPath()).size() > 0);
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
