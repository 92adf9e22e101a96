// The All Cameras window on the offscreen platform with two screens side by
// side: where it opens, that it keeps where the user left it, and its keys.

#include "app/AllCamerasWindow.h"
#include "app/GridWindowPlacement.h"
#include "model/Settings.h"
#include "support/TwoScreens.h"
#include "views/GridActions.h"
#include "views/TileList.h"

#include <QApplication>
#include <QCursor>
#include <QQmlExtensionPlugin>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath("Tovlane.ini") };
    TileList tiles;
    GridActions actions{ {} };
    std::unique_ptr<AllCamerasWindow> window = makeWindow();

    std::unique_ptr<AllCamerasWindow> makeWindow()
    {
        return std::make_unique<AllCamerasWindow>(settings, tiles, &actions);
    }

    bool open()
    {
        window->showAndRaise();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

} // namespace

class TestGridWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void placementRule_data();
    void placementRule();
    void opensOnThePointersScreenThenWhereItWasLeft();
    void keys_data();
    void keys();
};

void TestGridWindow::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestGridWindow::placementRule_data()
{
    QTest::addColumn<std::optional<QRect>>("left");
    QTest::addColumn<QRect>("pointersScreen");
    QTest::addColumn<GridShape>("shape");
    QTest::addColumn<QRect>("placed");
    const QRect right = TwoScreens::right;
    const QRect centredOnTheRight(971, 192, 682, 384);
    QTest::newRow("first time, 2x2: 16:9 tiles, two thirds wide")
        << std::optional<QRect>() << right << GridShape{ 2, 2 } << centredOnTheRight;
    QTest::newRow("first time, 3x2: as wide, less high")
        << std::optional<QRect>() << right << GridShape{ 3, 2 } << QRect(971, 256, 682, 256);
    QTest::newRow("first time, a very wide screen: two thirds high")
        << std::optional<QRect>() << QRect(0, 0, 3440, 1440) << GridShape{ 2, 2 } << QRect(867, 240, 1706, 960);
    QTest::newRow("left on the other screen")
        << std::optional(QRect(100, 50, 600, 400)) << right << GridShape{ 2, 2 } << QRect(100, 50, 600, 400);
    QTest::newRow("left half off a screen: kept")
        << std::optional(QRect(500, 100, 600, 400)) << right << GridShape{ 2, 2 } << QRect(500, 100, 600, 400);
    QTest::newRow("left where no screen is any more")
        << std::optional(QRect(3000, 100, 600, 400)) << right << GridShape{ 2, 2 } << centredOnTheRight;
    QTest::newRow("left too small to see")
        << std::optional(QRect(100, 100, 40, 30)) << right << GridShape{ 2, 2 } << centredOnTheRight;
}

void TestGridWindow::placementRule()
{
    QFETCH(std::optional<QRect>, left);
    QFETCH(QRect, pointersScreen);
    QFETCH(GridShape, shape);
    QFETCH(QRect, placed);
    QCOMPARE(gridWindowGeometry(left, { TwoScreens::left, TwoScreens::right }, pointersScreen, shape), placed);
}

void TestGridWindow::opensOnThePointersScreenThenWhereItWasLeft()
{
    Fixture f;
    QCursor::setPos(TwoScreens::right.center());
    QVERIFY(f.open());
    QCOMPARE(f.window->title(), QStringLiteral("All Cameras"));
    QCOMPARE(f.window->geometry().center(), TwoScreens::right.center());

    const QRect left(40, 30, 700, 420);
    f.window->setGeometry(left);
    f.window->close();
    QVERIFY(!f.window->isVisible());

    // The next start opens it where it was, wherever the pointer is.
    f.window = f.makeWindow();
    QVERIFY(f.open());
    QCOMPARE(f.window->geometry(), left);
}

void TestGridWindow::keys_data()
{
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("fullscreen");
    QTest::newRow("Ctrl+W closes") << QList{ Qt::CTRL | Qt::Key_W } << false << false;
    QTest::newRow("F: fullscreen") << QList{ QKeyCombination(Qt::Key_F) } << true << true;
    QTest::newRow("F twice: back") << QList{ QKeyCombination(Qt::Key_F), QKeyCombination(Qt::Key_F) } << true << false;
    QTest::newRow("Escape leaves fullscreen")
        << QList{ QKeyCombination(Qt::Key_F), QKeyCombination(Qt::Key_Escape) } << true << false;
    QTest::newRow("Escape alone keeps the window") << QList{ QKeyCombination(Qt::Key_Escape) } << true << false;
    QTest::newRow("Ctrl+F is not F") << QList{ Qt::CTRL | Qt::Key_F } << true << false;
    QTest::newRow("Ctrl+W in fullscreen closes")
        << QList{ QKeyCombination(Qt::Key_F), Qt::CTRL | Qt::Key_W } << false << false;
}

void TestGridWindow::keys()
{
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(bool, visible);
    QFETCH(bool, fullscreen);
    Fixture f;
    QVERIFY(f.open());
    for (const QKeyCombination key : keys)
        QTest::keyClick(f.window.get(), key.key(), key.keyboardModifiers());
    QCOMPARE(f.window->isVisible(), visible);
    // Closed, it opens again as a window, also when it was closed fullscreen.
    if (!visible)
        QVERIFY(f.open());
    QCOMPARE(f.window->windowState() == Qt::WindowFullScreen, fullscreen);
}

int main(int argc, char *argv[])
{
    const TwoScreens screens;
    QApplication app(argc, argv); // QtTest takes it for a QApplication when widgets are linked
    TestGridWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_grid_window.moc"
