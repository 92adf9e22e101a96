// The camera list QML sees, driven through the store as the views drive it:
// every edit is told as exactly the rows and roles it touches, the selection
// and its name announce real changes only, and the rows always match the store.

#include "model/CameraListModel.h"
#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

using Edit = std::function<void(CameraStore &)>;

const QUuid frontID = QUuid::fromString(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid gateID = QUuid::fromString(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
const QUuid yardID = QUuid::fromString(QStringLiteral("{33333333-3333-4333-8333-333333333333}"));

QList<Camera> firstCameras(int count)
{
    const QList<Camera> all{ { frontID, QStringLiteral("Front"), QStringLiteral("rtsp://127.0.0.1/front"), {} },
                             { gateID, QStringLiteral("Gate"), QStringLiteral("rtsp://127.0.0.1/gate"), {} },
                             { yardID, QStringLiteral("Yard"), QStringLiteral("rtsp://127.0.0.1/yard"), {} } };
    return all.first(count);
}

// What the model and the store announce to QML, in order, as short lines:
// "changed 1 name", "inserted 3", "removed 0", "moved 2 before 0", "reset", and the property
// notifications by name.
class Announcements {
public:
    Announcements(CameraStore &store, CameraListModel &model)
    {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &context,
                         [this, &model](const QModelIndex &first, const QModelIndex &last, const QList<int> &roles) {
                             QStringList names;
                             for (int role : roles)
                                 names << QString::fromUtf8(model.roleNames().value(role));
                             const QString rows = first.row() == last.row()
                                 ? QString::number(first.row())
                                 : QStringLiteral("%1-%2").arg(first.row()).arg(last.row());
                             lines << QStringLiteral("changed %1 %2").arg(rows, names.join(u','));
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &context,
            [this](const QModelIndex &, int first, int last) { lines << rowsLine("inserted", first, last); });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, &context,
            [this](const QModelIndex &, int first, int last) { lines << rowsLine("removed", first, last); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &context,
                         [this](const QModelIndex &, int first, int, const QModelIndex &, int before) {
                             lines << QStringLiteral("moved %1 before %2").arg(first).arg(before);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &context, [this] { lines << "reset"; });
        QObject::connect(&model, &CameraListModel::idsChanged, &context, [this] { lines << "ids"; });
        QObject::connect(&model, &CameraListModel::selectedNameChanged, &context, [this] { lines << "selectedName"; });
        QObject::connect(&store, &CameraStore::selectedCameraIDChanged, &context,
                         [this] { lines << "selectedCameraID"; });
    }

    QStringList lines;

private:
    static QString rowsLine(const char *what, int first, int last)
    {
        return first == last ? QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(first)
                             : QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
    }

    QObject context;
};

// Rows as "id name url username substream", the selected one marked with "*".
QStringList shownRows(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        rows << QStringLiteral("%1%2 %3 %4 %5 %6")
                    .arg(index.data(CameraListModel::SelectedRole).toBool() ? QStringLiteral("*") : QString(),
                         index.data(CameraListModel::IdRole).toString(),
                         index.data(CameraListModel::NameRole).toString(),
                         index.data(CameraListModel::UrlRole).toString(),
                         index.data(CameraListModel::UsernameRole).toString(),
                         index.data(CameraListModel::SubstreamRole).toString());
    }
    return rows;
}

// The store's cameras in the same form; selected() is the first camera with its id.
QStringList storeRows(const CameraStore &store)
{
    QStringList rows;
    bool marked = false;
    for (const Camera &camera : store.cameras()) {
        const bool selected = !marked && store.selected() && store.selected()->id == camera.id;
        marked = marked || selected;
        rows << QStringLiteral("%1%2 %3 %4 %5 %6")
                    .arg(selected ? QStringLiteral("*") : QString(), uuidText(camera.id), camera.name, camera.url,
                         camera.username, camera.substream);
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestCameraListModel : public QObject {
    Q_OBJECT
private slots:
    void editsAreToldRowByRow_data();
    void editsAreToldRowByRow();
};

void TestCameraListModel::editsAreToldRowByRow_data()
{
    QTest::addColumn<int>("cameras"); // the first of Front, Gate and Yard; Front selected
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QStringList>("announced");

    const QString gate = uuidText(gateID);
    const QString yard = uuidText(yardID);
    QTest::newRow("rename one") << 3 << Edit([=](CameraStore &s) { s.setCameraName(gate, "Side gate"); })
                                << QStringList{ "changed 1 name" };
    QTest::newRow("edit a URL") << 3 << Edit([=](CameraStore &s) { s.setCameraURL(gate, "rtsp://127.0.0.1/g"); })
                                << QStringList{ "changed 1 url" };
    QTest::newRow("edit a sub-stream URL")
        << 3 << Edit([=](CameraStore &s) { s.setCameraSubstream(gate, "rtsp://127.0.0.1/g2"); })
        << QStringList{ "changed 1 substream" };
    QTest::newRow("rename the selected") << 3 << Edit([](CameraStore &s) {
        s.setCameraUsername(uuidText(frontID), "admin");
        s.setCameraName(uuidText(frontID), "Porch");
    }) << QStringList{ "changed 0 username", "changed 0 name", "selectedName" };
    QTest::newRow("the same text again") << 3 << Edit([=](CameraStore &s) { s.setCameraName(gate, "Gate"); })
                                         << QStringList{};
    QTest::newRow("the same list again") << 3 << Edit([](CameraStore &s) { s.setCameras(s.cameras()); })
                                         << QStringList{};
    QTest::newRow("add") << 3 << Edit([](CameraStore &s) { s.add(); }) << QStringList{ "inserted 3", "ids" };
    QTest::newRow("add the first camera, which gets selected")
        << 0 << Edit([](CameraStore &s) { s.add(); })
        << QStringList{ "inserted 0", "changed 0 selected", "ids", "selectedCameraID", "selectedName" };
    QTest::newRow("remove one") << 3 << Edit([](CameraStore &s) { s.remove(gateID); })
                                << QStringList{ "removed 1", "ids" };
    QTest::newRow("remove the selected: the first left takes over")
        << 3 << Edit([](CameraStore &s) { s.remove(frontID); })
        << QStringList{ "removed 0", "changed 0 selected", "ids", "selectedCameraID", "selectedName" };
    QTest::newRow("remove the last camera") << 1 << Edit([](CameraStore &s) { s.remove(frontID); })
                                            << QStringList{ "removed 0", "ids", "selectedCameraID", "selectedName" };
    QTest::newRow("select another") << 3 << Edit([=](CameraStore &s) {
        s.setSelectedCameraID(yard);
    }) << QStringList{ "changed 0 selected", "changed 2 selected", "selectedCameraID", "selectedName" };
    QTest::newRow("select the selected") << 3 << Edit([](CameraStore &s) { s.setSelectedID(frontID); })
                                         << QStringList{};
    QTest::newRow("select no camera: the first stays shown")
        << 3 << Edit([](CameraStore &s) { s.setSelectedID(std::nullopt); }) << QStringList{};
    QTest::newRow("move the first down to the end")
        << 3 << Edit([](CameraStore &s) { s.move(frontID, 2); }) << QStringList{ "moved 0 before 3", "ids" };
    QTest::newRow("move the last up to the top")
        << 3 << Edit([=](CameraStore &s) { s.move(yard, 0); }) << QStringList{ "moved 2 before 0", "ids" };
    QTest::newRow("reorder") << 3 << Edit([](CameraStore &s) {
        QList<Camera> reversed = s.cameras();
        std::reverse(reversed.begin(), reversed.end());
        s.setCameras(reversed);
    }) << QStringList{ "reset", "ids" };
    // A hand-edited settings file may name a camera twice.
    QTest::newRow("an id twice") << 3 << Edit([](CameraStore &s) {
        s.setCameras({ s.cameras().at(0), s.cameras().at(1), s.cameras().at(0) });
    }) << QStringList{ "reset", "ids" };
    QTest::newRow("an id twice, then once") << 3 << Edit([](CameraStore &s) {
        s.setCameras({ s.cameras().at(0), s.cameras().at(0) });
        s.setCameras({ s.cameras().at(0) });
    }) << QStringList{ "reset", "ids", "reset", "ids" };
}

void TestCameraListModel::editsAreToldRowByRow()
{
    QFETCH(int, cameras);
    QFETCH(Edit, edit);
    QFETCH(QStringList, announced);

    QTemporaryDir directory;
    Settings settings(directory.filePath(QStringLiteral("settings.ini")));
    MemoryPasswordStorage passwords;
    CameraStore store(settings, passwords);
    store.setCameras(firstCameras(cameras));
    store.setSelectedID(frontID);
    CameraListModel &model = *store.cameraList();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Announcements announcements(store, model);

    edit(store);

    QCOMPARE(announcements.lines, announced);
    QCOMPARE(shownRows(model), storeRows(store));
    QCOMPARE(model.selectedName(), store.selected() ? store.selected()->name : QString());
    QCOMPARE(store.selectedCameraID(), store.selected() ? uuidText(store.selected()->id) : QString());
}

QTEST_GUILESS_MAIN(TestCameraListModel)
#include "tst_camera_list_model.moc"
