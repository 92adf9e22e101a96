// Camera names in the tray menu as a user sees them: drawn by a QMenu widget,
// and exported over D-Bus, read back the way a panel reads it. Runs on an X
// server with a private session bus on which this test plays the panel.

#include "app/ContextMenu.h"
#include "app/TrayIcon.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMenu>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// The panel's side of the StatusNotifierItem protocol: takes the tray's
// registration. It answers from a thread of its own, as Qt asks it blocking
// from the main thread whether there is a tray.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const
    {
        QMutexLocker lock(&mutex);
        return items;
    }

    bool serve()
    {
        moveToThread(&thread);
        thread.start();
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    ~FakeStatusNotifierWatcher() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
        thread.quit();
        thread.wait();
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&mutex);
        items << service;
    }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    QThread thread;
    mutable QMutex mutex;
    QStringList items;
};

// The tray lives in this process: a blocking call must keep events flowing to answer itself.
QDBusMessage callItem(const QString &service, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::BlockWithGui);
}

// The exported top level as "label" or "label [x]", after AboutToShow as a panel sends it.
QStringList exportedLabels(const QString &service)
{
    const QDBusMessage menuProperty =
        callItem(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), { QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu") });
    const QString menuPath =
        menuProperty.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    callItem(service, menuPath, dbusmenu, QStringLiteral("AboutToShow"), { 0 });
    const QDBusMessage layout =
        callItem(service, menuPath, dbusmenu, QStringLiteral("GetLayout"), { 0, 1, QStringList() });
    if (layout.arguments().size() < 2)
        return {};
    const QDBusArgument root = layout.arguments().at(1).value<QDBusArgument>();
    int rootID = 0;
    QVariantMap rootProperties;
    root.beginStructure();
    root >> rootID >> rootProperties;
    QStringList labels;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant wrapped;
        root >> wrapped;
        const QDBusArgument child = wrapped.variant().value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        child.beginStructure();
        child >> id >> properties;
        child.endStructure();
        const QString label = properties.value(QStringLiteral("label")).toString();
        if (!label.isEmpty())
            labels << label + (properties.value(QStringLiteral("toggle-state")).toInt() == 1 ? " [x]" : "");
    }
    root.endArray();
    root.endStructure();
    return labels;
}

// What a dbusmenu host draws: "__" is an underscore, a lone "_" marks the next character as the mnemonic.
QString panelShows(const QString &label)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('_'))
            ++i;
        if (i < label.size())
            shown += label[i];
    }
    return shown;
}

// What a QMenu draws and a screen reader reads for each item, with "&&" as "&" and mnemonic marks dropped.
QStringList widgetShows(QMenu &menu)
{
    QStringList shown;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&menu);
    for (int i = 0; accessible && i < accessible->childCount(); ++i)
        shown << accessible->child(i)->text(QAccessible::Name);
    return shown;
}

// Holds or lets go of a key on the X server, where Qt asks for the modifiers.
bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(5000) && process.exitCode() == 0;
}

struct Cameras {
    QTemporaryDir dir;
    Settings settings{ dir.filePath(QStringLiteral("Tovlane.ini")) };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    ContextMenuActions actions{ .allCameras = [] {}, .fullscreen = [] {}, .settings = [] {}, .quit = [] {} };

    explicit Cameras(const QStringList &names)
    {
        QList<Camera> cameras;
        for (const QString &name : names)
            cameras.append(Camera{ QUuid::createUuid(), name, QStringLiteral("rtsp://127.0.0.1/"), {} });
        store.setCameras(cameras);
    }
};

const QStringList fixedItems{ "Fullscreen", "Settings…", "Quit Tovlane" };

} // namespace

class TestMenuText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void namesShowAsTyped_data();
    void namesShowAsTyped();
    void ctrlClickPopsUpTheWidgetMenu();

private:
    FakeStatusNotifierWatcher watcher;
    StreamController stream;
    std::unique_ptr<TrayIcon> tray;
    QMenu trayMenu;
    QMenu popupMenu;
};

void TestMenuText::initTestCase()
{
    QVERIFY(watcher.serve());
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    tray = std::make_unique<TrayIcon>(stream);
    tray->setContextMenus(&trayMenu, &popupMenu);
    tray->show();
    QTRY_COMPARE(watcher.registeredStatusNotifierItems().size(), 1);
    QCOMPARE(menuKindOf(trayMenu), MenuKind::exported);
    QCOMPARE(menuKindOf(popupMenu), MenuKind::widget);
}

void TestMenuText::namesShowAsTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("widgetText");
    QTest::addColumn<QString>("exportedLabel"); // after Qt's "&" to "_"
    QTest::newRow("ampersand") << "Front & Back"
                               << "Front && Back"
                               << "_Front & Back";
    QTest::newRow("underscore") << "front_door"
                                << "front_door"
                                << "front__door";
    QTest::newRow("double ampersand") << "A && B"
                                      << "A &&&& B"
                                      << "_A && B";
    QTest::newRow("ampersand last") << "Cam &"
                                    << "Cam &&"
                                    << "_Cam &";
    QTest::newRow("leading underscore") << "_x"
                                        << "_x"
                                        << "__x";
    QTest::newRow("several ampersands") << "a&b&c"
                                        << "a&&b&&c"
                                        << "_a&b&c";
    QTest::newRow("both") << "_&_"
                          << "_&&_"
                          << "___&__";
    QTest::newRow("plain") << "Porch"
                           << "Porch"
                           << "Porch";
}

void TestMenuText::namesShowAsTyped()
{
    QFETCH(QString, name);
    QFETCH(QString, widgetText);
    QFETCH(QString, exportedLabel);
    Cameras cameras({ name, "Garage" });

    QMenu widget;
    fillContextMenu(widget, cameras.store, cameras.actions, MenuKind::widget);
    QCOMPARE(widget.actions().first()->text(), widgetText);
    QCOMPARE(widgetShows(widget).mid(0, 2), QStringList({ name, "Garage" }));

    fillContextMenu(trayMenu, cameras.store, cameras.actions, MenuKind::exported);
    const QStringList labels = exportedLabels(watcher.registeredStatusNotifierItems().first());
    QCOMPARE(labels, QStringList({ exportedLabel + " [x]", "Garage", "All Cameras" }) + fixedItems);
    QCOMPARE(panelShows(exportedLabel), name);
}

// Where the tray exports its menu, Ctrl with a left click still shows names as typed.
void TestMenuText::ctrlClickPopsUpTheWidgetMenu()
{
    Cameras cameras({ "Front & Back", "front_door" });
    fillContextMenu(trayMenu, cameras.store, cameras.actions, MenuKind::exported);
    fillContextMenu(popupMenu, cameras.store, cameras.actions, MenuKind::widget);
    const QString item = watcher.registeredStatusNotifierItems().first();
    QVERIFY(xdotool({ "keydown", "ctrl" }));
    const QDBusMessage click =
        callItem(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                 QStringLiteral("Activate"), { 0, 0 });
    QVERIFY(xdotool({ "keyup", "ctrl" }));
    QCOMPARE(click.type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY(popupMenu.isVisible());
    QCOMPARE(widgetShows(popupMenu).mid(0, 2), QStringList({ "Front & Back", "front_door" }));
    popupMenu.close();
}

QTEST_MAIN(TestMenuText)
#include "tst_menu_text.moc"
