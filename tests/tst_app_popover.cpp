// The popover window: placement, sizing after its content, closing on focus
// loss, being prepared unseen ahead of the first click, the real views
// loading in it with the shell's objects, the snapshot toast fading in and out
// on an animation clock of the test's own, the window's note on the tray
// staying dismissed, and the gear menu opening clear of its button.

#include "app/PopoverPlacement.h"
#include "app/PopoverWindow.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "views/PopoverActions.h"
#include "views/ShownStream.h"

#include <QAnimationDriver>
#include <QGuiApplication>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

const QUrl standIn = QUrl::fromLocalFile(QStringLiteral(TOVLANE_FIXTURES "/popover-content.qml"));

struct Shell {
    QTemporaryDir dir;
    Settings settings{ dir.filePath("Tovlane.conf") };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    StreamController stream;
    ShownStream shownStream;
    int snapshots = 0;
    PopoverActions actions{
        { .fullscreen = {}, .snapshot = {}, .settings = [this] { ++snapshots; }, .quit = {}, .allCameras = {} }
    };

    // The window without a tray also keeps a setting of its own.
    Shell() { shownStream.setPreferred(&stream); }

    QVariantMap content(PopoverWindow::Style style = PopoverWindow::Style::popover)
    {
        QVariantMap objects{ { "store", QVariant::fromValue<QObject *>(&store) },
                             { "shownStream", QVariant::fromValue<QObject *>(&shownStream) },
                             { "actions", QVariant::fromValue<QObject *>(&actions) } };
        if (style == PopoverWindow::Style::window)
            objects.insert("settings", QVariant::fromValue<QObject *>(&settings));
        return objects;
    }
};

const QUrl popoverView("qrc:/qt-project.org/imports/Tovlane/PopoverView.qml");
const QUrl windowedView("qrc:/app/WindowedPopover.qml");

// Animations move only when the test says so.
class SteppedAnimationClock : public QAnimationDriver {
public:
    // Animations that were just started begin at the next turn of the event loop.
    void step(qint64 ms)
    {
        QCoreApplication::processEvents();
        now += ms;
        advance();
    }
    qint64 elapsed() const override { return now; }

private:
    qint64 now = 0;
};

QQuickItem *namedItem(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

} // namespace

class TestAppPopover : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void actionsWithoutCallbacksDoNothing();
    void followsTheContentSize();
    void closesWhenFocusMovesAway();
    void preparedUnseenAheadOfTheFirstClick_data();
    void preparedUnseenAheadOfTheFirstClick();
    void viewsLoadWithTheShellObjects_data();
    void viewsLoadWithTheShellObjects();
    void snapshotToastFadesInAndOut_data();
    void snapshotToastFadesInAndOut();
    void trayNoteStaysDismissed();
    void gearMenuOpensClearOfItsButton();
};

void TestAppPopover::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QPoint>("position");

    const QRect screen(0, 0, 1920, 1080);
    QTest::addColumn<QRect>("available");
    QTest::newRow("under a top-panel icon, centred") << QRect(1000, 0, 24, 24) << QPoint(783, 24) << screen;
    QTest::newRow("icon at the right edge") << QRect(1896, 0, 24, 24) << QPoint(1464, 24) << screen;
    QTest::newRow("icon at the left edge") << QRect(0, 0, 24, 24) << QPoint(0, 24) << screen;
    QTest::newRow("bottom panel: above the icon") << QRect(1000, 1056, 24, 24) << QPoint(783, 756) << screen;
    QTest::newRow("pointer, no icon geometry") << QRect(500, 500, 1, 1) << QPoint(272, 501) << screen;
    QTest::newRow("second screen, panel reserved")
        << QRect(2500, 0, 24, 24) << QPoint(2283, 30) << QRect(1920, 30, 1280, 994);
    QTest::newRow("screen smaller than the popover")
        << QRect(100, 100, 24, 24) << QPoint(0, 0) << QRect(0, 0, 400, 200);
}

void TestAppPopover::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(QPoint, position);
    QFETCH(QRect, available);
    QCOMPARE(popoverPosition(anchor, QSize(456, 300), available), position);
}

void TestAppPopover::actionsWithoutCallbacksDoNothing()
{
    Shell shell;
    QCOMPARE(shell.actions.snapshot(), "Nothing to save");
    shell.actions.fullscreen();
    shell.actions.quit();
    shell.actions.settings();
    QCOMPARE(shell.snapshots, 1);
}

void TestAppPopover::followsTheContentSize()
{
    Shell shell;
    PopoverWindow window(PopoverWindow::Style::popover, standIn, shell.content());
    QVERIFY(window.rootObject());
    QCOMPARE(window.rootObject()->property("actions").value<QObject *>(), &shell.actions);
    QCOMPARE(window.size(), QSize(456, 300));
    QVERIFY(window.flags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));

    window.showAt(QRect(100, 0, 24, 24));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.rootObject()->setProperty("implicitWidth", 300);
    window.rootObject()->setProperty("implicitHeight", 460);
    QCOMPARE(window.size(), QSize(300, 460));
    QCOMPARE(window.rootObject()->width(), 300.0);
}

void TestAppPopover::closesWhenFocusMovesAway()
{
    Shell shell;
    PopoverWindow popover(PopoverWindow::Style::popover, standIn, shell.content());
    QSignalSpy visibility(&popover, &QWindow::visibleChanged);
    QWindow elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();

    popover.toggleAt(QRect(100, 0, 24, 24));
    QVERIFY(QTest::qWaitForWindowActive(&popover));
    QCOMPARE(visibility.size(), 1);

    elsewhere.requestActivate();
    QVERIFY(QTest::qWaitFor([&] { return !popover.isVisible(); }));
    QCOMPARE(visibility.size(), 2);

    // The click on the tray icon that took the focus away does not reopen it.
    popover.toggleAt(QRect(100, 0, 24, 24));
    QVERIFY(!popover.isVisible());

    PopoverWindow plain(PopoverWindow::Style::window, standIn, shell.content());
    plain.showAt(QRect());
    QVERIFY(QTest::qWaitForWindowActive(&plain));
    elsewhere.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(plain.isVisible());
    plain.toggleAt(QRect());
    QVERIFY(!plain.isVisible());
}

void TestAppPopover::preparedUnseenAheadOfTheFirstClick_data()
{
    QTest::addColumn<bool>("clickWhilePreparing");
    QTest::newRow("click once it is ready") << false;
    QTest::newRow("click while it is being prepared") << true;
}

void TestAppPopover::preparedUnseenAheadOfTheFirstClick()
{
    QFETCH(bool, clickWhilePreparing);
    Shell shell;
    PopoverWindow popover(PopoverWindow::Style::popover, standIn, shell.content());
    QSignalSpy frames(&popover, &QQuickWindow::frameSwapped);
    const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();

    popover.prepare();
    QVERIFY(!popover.isShown());
    QVERIFY(!screens.intersects(popover.geometry()));
    if (!clickWhilePreparing) {
        // One frame out, then hidden again, as it was.
        QTRY_VERIFY(!popover.isVisible());
        QVERIFY(!frames.isEmpty());
        QVERIFY(!popover.flags().testFlag(Qt::X11BypassWindowManagerHint));
    }

    const QRect anchor(100, 0, 24, 24);
    popover.toggleAt(anchor);
    QVERIFY(popover.isShown());
    QVERIFY(!popover.flags().testFlag(Qt::X11BypassWindowManagerHint));
    QCOMPARE(popover.position(),
             popoverPosition(anchor, popover.size(), QGuiApplication::primaryScreen()->availableGeometry()));

    // The main window of a desktop without a tray is shown from the start: nothing to prepare.
    PopoverWindow plain(PopoverWindow::Style::window, standIn, shell.content());
    plain.prepare();
    QVERIFY(!plain.isVisible());
}

void TestAppPopover::viewsLoadWithTheShellObjects_data()
{
    QTest::addColumn<bool>("asPopover");
    QTest::addColumn<QUrl>("source");
    QTest::newRow("popover") << true << popoverView;
    QTest::newRow("window without tray") << false << windowedView;
}

void TestAppPopover::viewsLoadWithTheShellObjects()
{
    QFETCH(bool, asPopover);
    QFETCH(QUrl, source);
    const auto style = asPopover ? PopoverWindow::Style::popover : PopoverWindow::Style::window;
    QTest::failOnWarning(QRegularExpression(".*"));
    Shell shell;
    shell.store.add();
    PopoverWindow window(style, source, shell.content(style));
    QVERIFY(window.rootObject());
    window.showAt(QRect(100, 0, 24, 24));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Positioners settle before the first frame; the window follows them.
    QTRY_VERIFY(window.height() >= 248 + 16);
    QCOMPARE(window.width(), 456);
}

void TestAppPopover::snapshotToastFadesInAndOut_data()
{
    QTest::addColumn<QString>("failure"); // empty when saved
    QTest::addColumn<QString>("text");
    QTest::newRow("saved") << QString() << "Saved to Pictures";
    QTest::newRow("not saved") << "No space left on device"
                               << "Not saved: No space left on device";
}

void TestAppPopover::snapshotToastFadesInAndOut()
{
    QFETCH(QString, failure);
    QFETCH(QString, text);
    QTest::failOnWarning(QRegularExpression(".*"));
    Shell shell;
    shell.store.add();
    PopoverActions actions{ { .fullscreen = {},
                              .snapshot = [&] { return failure.isEmpty() ? std::nullopt : std::optional(failure); },
                              .settings = {},
                              .quit = {},
                              .allCameras = {} } };
    QVariantMap content = shell.content();
    content.insert("actions", QVariant::fromValue<QObject *>(&actions));
    PopoverWindow window(PopoverWindow::Style::popover, popoverView, content);
    window.showAt(QRect(100, 0, 24, 24));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    SteppedAnimationClock clock;
    clock.install();
    QQuickItem *toast = namedItem(window.rootObject(), "savedToast");
    QVERIFY(!toast->isVisible());

    QVERIFY(QMetaObject::invokeMethod(window.rootObject(), "takeSnapshot"));
    QVERIFY(toast->isVisible());
    QCOMPARE(namedItem(toast, "toastText")->property("text").toString(), text);
    clock.step(16);
    const qreal entering = toast->opacity();
    clock.step(84);
    QVERIFY2(entering < toast->opacity() && toast->opacity() < 1, "half way in");
    clock.step(200);
    QCOMPARE(toast->opacity(), 1.0);

    // What the reset after the snapshot does, without waiting for it.
    window.rootObject()->setProperty("toastShown", false);
    clock.step(100);
    QVERIFY2(toast->isVisible() && toast->opacity() < 1 && toast->opacity() > 0, "half way out");
    QCOMPARE(namedItem(toast, "toastText")->property("text").toString(), text); // no blank capsule while it fades
    clock.step(200);
    QCOMPARE(toast->opacity(), 0.0);
    QVERIFY(!toast->isVisible());
    clock.uninstall();
}

void TestAppPopover::trayNoteStaysDismissed()
{
    Shell shell;
    const auto style = PopoverWindow::Style::window;
    {
        PopoverWindow window(style, windowedView, shell.content(style));
        window.showAt(QRect());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QQuickItem *note = namedItem(window.rootObject(), "trayNote");
        QVERIFY(note->isVisible());
        QQuickItem *ok = namedItem(window.rootObject(), "dismissTrayNote");
        QTest::mouseClick(&window, Qt::LeftButton, {},
                          ok->mapToScene(QPointF(ok->width() / 2, ok->height() / 2)).toPoint());
        QVERIFY(!note->isVisible());
    }
    // The next start reads the settings file afresh.
    Settings nextStart(shell.dir.filePath("Tovlane.conf"));
    QVariantMap content = shell.content(style);
    content.insert("settings", QVariant::fromValue<QObject *>(&nextStart));
    PopoverWindow window(style, windowedView, content);
    QVERIFY(!namedItem(window.rootObject(), "trayNote")->isVisible());
}

// A menu pushed into the window from below put "Quit Tovlane" under the
// pointer that had just opened it: a second click quit.
void TestAppPopover::gearMenuOpensClearOfItsButton()
{
    Shell shell;
    shell.store.add();
    PopoverWindow window(PopoverWindow::Style::popover, popoverView, shell.content());
    window.showAt(QRect(100, 0, 24, 24));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QQuickItem *gear = namedItem(window.rootObject(), "gearButton");
    const QRectF button = gear->mapRectToScene(QRectF(0, 0, gear->width(), gear->height()));
    QTest::mouseClick(&window, Qt::LeftButton, {}, button.center().toPoint());

    QQuickItem *quit = namedItem(window.rootObject(), "quitItem");
    QTRY_VERIFY(quit->isVisible() && quit->height() > 0);
    const QRectF quitArea = quit->mapRectToScene(QRectF(0, 0, quit->width(), quit->height()));
    QVERIFY2(quitArea.bottom() <= button.top(), "the menu opens above its button");
}

QTEST_MAIN(TestAppPopover)
#include "tst_app_popover.moc"
