// The All Cameras grid on the offscreen platform: its shape for every number
// of cameras, its tile list, and the view's keys and mouse with idle streams.

#include "model/Camera.h"
#include "model/StreamController.h"
#include "views/FramePacing.h"
#include "views/GridActions.h"
#include "views/GridShape.h"
#include "views/ShownStream.h"
#include "views/TileList.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <array>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

const QUrl viewSource(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/AllCamerasView.qml"));

// The visual tree holds a repeater's items; the object tree does not.
QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}

// Cameras with idle streams, as tiles, and the grid's actions, each call kept.
struct Fixture {
    std::array<StreamController, 5> streams;
    std::array<ShownStream, 5> shown;
    QList<Tile> tileList;
    TileList tiles;
    QStringList fullscreenCalls;
    QStringList snapshotCalls;
    QStringList menuBarCalls;
    GridActions actions{ {
        .fullscreen = [this](const QUuid &id) { fullscreenCalls << uuidText(id); },
        .snapshot =
            [this](const QUuid &id) {
                snapshotCalls << uuidText(id);
                return std::optional(QStringLiteral("No space left on device"));
            },
        .showInMenuBar = [this](const QUuid &id) { menuBarCalls << uuidText(id); },
    } };
    QQuickView view;

    explicit Fixture(int cameras)
    {
        for (int i = 0; i < cameras; ++i) {
            shown[i].setStreams(&streams[i], nullptr);
            tileList << Tile{ QUuid::createUuid(), QStringLiteral("Camera %1").arg(i + 1), &shown[i] };
        }
        tiles.setTiles(tileList, cameras);
    }

    QString id(int tile) const { return uuidText(tileList[tile].cameraID); }

    QQuickItem *show()
    {
        view.setInitialProperties({ { "tiles", QVariant::fromValue<QObject *>(&tiles) },
                                    { "actions", QVariant::fromValue<QObject *>(&actions) } });
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 450);
        view.setSource(viewSource);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return nullptr;
        view.requestActivate();
        return view.rootObject();
    }

    QQuickItem *tile(int index) const { return itemNamed(view.rootObject(), QStringLiteral("tile%1").arg(index)); }
};

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class TestGridView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void shapeForEachNumberOfCameras_data();
    void shapeForEachNumberOfCameras();
    void sameCamerasChangeRowsInPlace();
    void tilesFillTheGridInOrder();
    void keysMoveBetweenTilesAndOpenFullscreen_data();
    void keysMoveBetweenTilesAndOpenFullscreen();
    void mouseOpensFullscreenAndTheTileMenu();
    void framesArePacedToTheFastestStream_data();
    void framesArePacedToTheFastestStream();
};

void TestGridView::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestGridView::shapeForEachNumberOfCameras_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    const auto row = [](int cameras, int columns, int rows) {
        QTest::addRow("%d cameras", cameras) << cameras << columns << rows;
    };
    row(0, 0, 0);
    row(1, 1, 1);
    row(2, 2, 1);
    for (int cameras : { 3, 4 })
        row(cameras, 2, 2);
    for (int cameras : { 5, 6 })
        row(cameras, 3, 2);
    for (int cameras : { 7, 8, 9 })
        row(cameras, 3, 3);
    for (int cameras = 10; cameras <= 17; ++cameras)
        row(cameras, 4, 4);
}

void TestGridView::shapeForEachNumberOfCameras()
{
    QFETCH(int, cameras);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const GridShape shape = gridShapeFor(cameras);
    QCOMPARE(shape.columns, columns);
    QCOMPARE(shape.rows, rows);
    QVERIFY(shape.tiles() >= std::min(cameras, maxGridTiles));
    QVERIFY(shape.tiles() <= maxGridTiles);
}

// A rename or another stream keeps the tile's views; another order is a new list.
void TestGridView::sameCamerasChangeRowsInPlace()
{
    Fixture f(3);
    QSignalSpy resets(&f.tiles, &TileList::modelReset);
    QSignalSpy changes(&f.tiles, &TileList::dataChanged);
    QSignalSpy shapes(&f.tiles, &TileList::shapeChanged);

    QList<Tile> renamed = f.tileList;
    renamed[1].name = QStringLiteral("Gate");
    renamed[2].shown = &f.shown[4];
    f.tiles.setTiles(renamed, 3);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes[0][0].toModelIndex().row(), 1);
    QCOMPARE(changes[1][0].toModelIndex().row(), 2);
    QCOMPARE(f.tiles.data(f.tiles.index(1), TileList::NameRole).toString(), QStringLiteral("Gate"));
    QCOMPARE(shapes.count(), 0);

    QList<Tile> reordered{ renamed[2], renamed[0], renamed[1] };
    f.tiles.setTiles(reordered, 3);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(f.tiles.data(f.tiles.index(0), TileList::CameraIDRole).toString(), f.id(2));

    // Sixteen tiles of seventeen cameras: the grid says one is not shown.
    f.tiles.setTiles(reordered.mid(0, 2), 17);
    QCOMPARE(f.tiles.columns(), 2);
    QCOMPARE(f.tiles.rows(), 1);
    QCOMPARE(f.tiles.hiddenCount(), 15);
    QCOMPARE(shapes.count(), 1);
}

void TestGridView::tilesFillTheGridInOrder()
{
    Fixture f(3);
    QQuickItem *root = f.show();
    QVERIFY(root);
    const QRectF first = f.tile(0)->mapRectToScene(QRectF(0, 0, f.tile(0)->width(), f.tile(0)->height()));
    const QRectF third = f.tile(2)->mapRectToScene(QRectF(0, 0, f.tile(2)->width(), f.tile(2)->height()));
    // Three cameras: 2x2, the third tile below the first.
    QVERIFY(qAbs(first.width() - 399) <= 1);
    QVERIFY(qAbs(first.height() - 224) <= 1);
    QCOMPARE(third.x(), first.x());
    QVERIFY(third.y() > first.bottom());
    QCOMPARE(itemNamed(f.tile(1), QStringLiteral("nameLabel"))->childItems().first()->property("text"),
             QStringLiteral("Camera 2"));
    QVERIFY(!root->findChild<QQuickItem *>(QStringLiteral("hiddenNote"))->isVisible());

    f.tiles.setTiles(f.tileList, 20);
    QVERIFY(root->findChild<QQuickItem *>(QStringLiteral("hiddenNote"))->isVisible());
}

void TestGridView::keysMoveBetweenTilesAndOpenFullscreen_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("focused");
    QTest::newRow("right") << QList<int>{ Qt::Key_Right } << 1;
    QTest::newRow("down") << QList<int>{ Qt::Key_Down } << 2;
    QTest::newRow("down, right") << QList<int>{ Qt::Key_Down, Qt::Key_Right } << 3;
    QTest::newRow("right stays in its row") << QList<int>{ Qt::Key_Right, Qt::Key_Right } << 1;
    QTest::newRow("left at the edge") << QList<int>{ Qt::Key_Left } << 0;
    QTest::newRow("up at the edge") << QList<int>{ Qt::Key_Up } << 0;
    QTest::newRow("down past the last") << QList<int>{ Qt::Key_Down, Qt::Key_Right, Qt::Key_Down } << 3;
    QTest::newRow("down to a missing tile stays") << QList<int>{ Qt::Key_Right, Qt::Key_Down } << 1;
}

void TestGridView::keysMoveBetweenTilesAndOpenFullscreen()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, focused);
    // Three cameras in a 2x2 grid: the fourth place is empty.
    Fixture f(focused == 3 ? 4 : 3);
    QVERIFY(f.show());
    QTRY_VERIFY(f.tile(0)->hasActiveFocus());
    for (int key : keys)
        QTest::keyClick(&f.view, Qt::Key(key));
    QVERIFY(f.tile(focused)->hasActiveFocus());
    QTest::keyClick(&f.view, Qt::Key_Return);
    QCOMPARE(f.fullscreenCalls, QStringList{ f.id(focused) });
}

void TestGridView::mouseOpensFullscreenAndTheTileMenu()
{
    Fixture f(2);
    QVERIFY(f.show());
    QTest::mouseDClick(&f.view, Qt::LeftButton, {}, centreOf(f.tile(1)));
    QCOMPARE(f.fullscreenCalls, QStringList{ f.id(1) });
    QVERIFY(f.tile(1)->hasActiveFocus());

    const auto choose = [&](const char *item) {
        QTest::mouseClick(&f.view, Qt::RightButton, {}, centreOf(f.tile(0)));
        QQuickItem *menuItem = f.tile(0)->findChild<QQuickItem *>(QString::fromLatin1(item));
        if (!menuItem || !QTest::qWaitFor([&] { return menuItem->isVisible() && menuItem->width() > 0; }))
            return false;
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(menuItem));
        return true;
    };
    QVERIFY(choose("showInMenuBarItem"));
    QCOMPARE(f.menuBarCalls, QStringList{ f.id(0) });
    // No picture yet: nothing to save.
    QVERIFY(choose("snapshotItem"));
    QVERIFY(f.snapshotCalls.isEmpty());
    QCOMPARE(f.fullscreenCalls.size(), 1);
}

void TestGridView::framesArePacedToTheFastestStream_data()
{
    QTest::addColumn<std::optional<qint64>>("lastFrameMs");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("shortestIntervalMs");
    QTest::addColumn<qint64>("delayMs");
    QTest::newRow("first frame") << std::optional<qint64>() << qint64(5) << qint64(40) << qint64(0);
    QTest::newRow("no stream timed yet") << std::optional<qint64>(100) << qint64(101) << qint64(0) << qint64(0);
    // 25 fps: a frame at most every 40 ms, so another camera's picture 10 ms later waits 30 ms.
    QTest::newRow("soon after the last frame") << std::optional<qint64>(100) << qint64(110) << qint64(40) << qint64(30);
    QTest::newRow("one picture later") << std::optional<qint64>(100) << qint64(140) << qint64(40) << qint64(0);
    QTest::newRow("long after") << std::optional<qint64>(100) << qint64(900) << qint64(40) << qint64(0);
    QTest::newRow("a faster stream sets the pace")
        << std::optional<qint64>(100) << qint64(110) << qint64(20) << qint64(10);
}

void TestGridView::framesArePacedToTheFastestStream()
{
    QFETCH(std::optional<qint64>, lastFrameMs);
    QFETCH(qint64, nowMs);
    QFETCH(qint64, shortestIntervalMs);
    QFETCH(qint64, delayMs);
    FramePacing pacing;
    if (lastFrameMs)
        pacing.drew(*lastFrameMs);
    QCOMPARE(pacing.delayFor(nowMs, shortestIntervalMs), delayMs);
}

QTEST_MAIN(TestGridView)
#include "tst_grid_view.moc"
