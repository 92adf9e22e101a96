// The tray's context menu: what it lists for the cameras there are, and what
// choosing an item does.

#include "app/ContextMenu.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Fixture {
    QTemporaryDir dir;
    Settings settings{ dir.filePath(QStringLiteral("Tovlane.ini")) };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    int fullscreenCalls = 0;
    int settingsCalls = 0;
    int quitCalls = 0;
    int allCamerasCalls = 0;
    ContextMenuActions actions{
        .allCameras = [this] { ++allCamerasCalls; },
        .fullscreen = [this] { ++fullscreenCalls; },
        .settings = [this] { ++settingsCalls; },
        .quit = [this] { ++quitCalls; },
    };

    void addCameras(const QStringList &names)
    {
        QList<Camera> cameras;
        for (const QString &name : names)
            cameras.append(Camera{ QUuid::createUuid(), name, QStringLiteral("rtsp://127.0.0.1/") + name, {} });
        store.setCameras(cameras);
    }
};

// One line per item: its title, "[x]" when checked, "(disabled)", the shortcut
// after a tab; "---" for separators.
QStringList describe(const QMenu &menu)
{
    QStringList lines;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
            continue;
        }
        QString line = action->text();
        if (action->isChecked())
            line += QStringLiteral(" [x]");
        if (!action->isEnabled())
            line += QStringLiteral(" (disabled)");
        if (!action->shortcut().isEmpty())
            line += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
        lines << line;
    }
    return lines;
}

QAction *actionNamed(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

const QStringList fixedItems{ "Fullscreen", "Settings…\tCtrl+,", "---", "Quit Tovlane\tCtrl+Q" };

} // namespace

class TestContextMenu : public QObject {
    Q_OBJECT
private slots:
    void contents_data();
    void contents();
    void followsTheStoredSelection();
    void choosingACameraSelectsIt();
    void fixedItemsReachTheApplication();
};

void TestContextMenu::contents_data()
{
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QStringList>("expected");
    // No picture of a removed camera: fullscreen waits for a camera.
    QTest::newRow("no camera") << QStringList{}
                               << QStringList{ "Fullscreen (disabled)", "Settings…\tCtrl+,", "---",
                                               "Quit Tovlane\tCtrl+Q" };
    QTest::newRow("one camera") << QStringList{ "Porch" } << fixedItems;
    QTest::newRow("three cameras, nothing stored selected")
        << QStringList{ "Porch", "Garage", "Garden" }
        << QStringList{ "Porch [x]", "Garage", "Garden", "---", "All Cameras" } + fixedItems;
}

void TestContextMenu::contents()
{
    QFETCH(QStringList, cameras);
    Fixture fixture;
    fixture.addCameras(cameras);
    if (!cameras.isEmpty())
        fixture.store.setSelectedID(std::nullopt);
    QMenu menu;
    fillContextMenu(menu, fixture.store, fixture.actions, MenuKind::widget);
    QTEST(describe(menu), "expected");
    QVERIFY(actionNamed(menu, QStringLiteral("Settings…"))); // U+2026, not three full stops
}

void TestContextMenu::followsTheStoredSelection()
{
    Fixture fixture;
    fixture.addCameras({ "Porch", "Garage", "Garden" });
    fixture.store.setSelectedID(fixture.store.cameras()[2].id);
    QMenu menu;
    fillContextMenu(menu, fixture.store, fixture.actions, MenuKind::widget);
    fillContextMenu(menu, fixture.store, fixture.actions, MenuKind::widget); // rebuilt, not appended
    QCOMPARE(describe(menu), QStringList({ "Porch", "Garage", "Garden [x]", "---", "All Cameras" }) + fixedItems);
}

void TestContextMenu::choosingACameraSelectsIt()
{
    Fixture fixture;
    fixture.addCameras({ "Porch", "Garage" });
    QMenu menu;
    fillContextMenu(menu, fixture.store, fixture.actions, MenuKind::widget);
    actionNamed(menu, QStringLiteral("Garage"))->trigger();
    QCOMPARE(fixture.store.selectedID(), std::optional(fixture.store.cameras()[1].id));
    QCOMPARE(fixture.settings.value(QStringLiteral("selectedCamera")).toString(),
             uuidText(fixture.store.cameras()[1].id));

    // The camera already checked: the selection is written again and stays.
    QSignalSpy selectionWrites(&fixture.store, &CameraStore::selectedIDChanged);
    actionNamed(menu, QStringLiteral("Garage"))->trigger();
    QCOMPARE(selectionWrites.count(), 1);
    QCOMPARE(fixture.store.selectedID(), std::optional(fixture.store.cameras()[1].id));
}

void TestContextMenu::fixedItemsReachTheApplication()
{
    Fixture fixture;
    fixture.addCameras({ "Porch", "Garage" });
    QMenu menu;
    fillContextMenu(menu, fixture.store, fixture.actions, MenuKind::widget);
    actionNamed(menu, QStringLiteral("All Cameras"))->trigger();
    actionNamed(menu, QStringLiteral("Fullscreen"))->trigger();
    actionNamed(menu, QStringLiteral("Settings…"))->trigger();
    actionNamed(menu, QStringLiteral("Quit Tovlane"))->trigger();
    QCOMPARE(fixture.allCamerasCalls, 1);
    QCOMPARE(fixture.fullscreenCalls, 1);
    QCOMPARE(fixture.settingsCalls, 1);
    QCOMPARE(fixture.quitCalls, 1);
}

QTEST_MAIN(TestContextMenu)
#include "tst_context_menu.moc"
