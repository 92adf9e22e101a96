// The QML views and the video surface on the offscreen platform, with a real
// stream controller: the GStreamer camera for pictures, a refused loopback
// port and a blocked connection for failures, a hand-driven retry timer.

#include "model/CameraStore.h"
#include "model/MemoryPasswordStorage.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "model/VideoDisplay.h"
#include "support/BlockedConnection.h"
#include "support/ManualRetryTimer.h"
#include "support/SelfSignedCertificate.h"
#include "support/ShownTexts.h"
#include "support/TestCamera.h"
#include "views/PopoverActions.h"
#include "views/ShownStream.h"
#include "views/VideoSurface.h"

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QPauseAnimation>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

// The popover's actions, each call counted.
struct CountedActions {
    bool snapshotSucceeds = false;
    int fullscreenCalls = 0;
    int snapshotCalls = 0;
    int settingsCalls = 0;
    int quitCalls = 0;
    int allCamerasCalls = 0;
    PopoverActions popoverActions{ { .fullscreen = [this] { ++fullscreenCalls; },
                                     .snapshot =
                                         [this] {
                                             ++snapshotCalls;
                                             return snapshotSucceeds
                                                 ? std::nullopt
                                                 : std::optional(QStringLiteral("No space left on device"));
                                         },
                                     .settings = [this] { ++settingsCalls; },
                                     .quit = [this] { ++quitCalls; },
                                     .allCameras = [this] { ++allCamerasCalls; } } };
};

class CountingDisplay : public QObject, public VideoDisplay {
    Q_OBJECT
    Q_INTERFACES(VideoDisplay)
public:
    void display(const std::optional<PixelBuffer> &) override { ++calls; }
    int calls = 0;
};

RTSPClient::Environment blockedEnvironment()
{
    RTSPClient::Environment environment;
    environment.makeConnection = [](const ConnectionTarget &) { return std::make_shared<BlockedConnection>(); };
    return environment;
}

QString refusedURL()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort());
}

QQuickItem *namedItem(QQuickItem *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What text items draw, top to bottom: QQuickText's own text, which controls
// derive from to show their text without the mnemonic marks.
QStringList drawnTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible())
        return texts;
    if (item->inherits("QQuickText")) {
        const QMetaObject *text = item->metaObject();
        while (qstrcmp(text->className(), "QQuickText") != 0)
            text = text->superClass();
        texts << text->property(text->indexOfProperty("text")).read(item).toString();
    }
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](QQuickItem *a, QQuickItem *b) { return sceneRect(a).y() < sceneRect(b).y(); });
    for (QQuickItem *child : children)
        texts << drawnTexts(child);
    return texts;
}

const QString longName = QStringLiteral("Front Door Camera Looking Down the Driveway Toward the Gates");

bool hasBrightPixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) > 128)
                return true;
        }
    }
    return false;
}

// Qt Quick's animation clock, moved on by the test alone. An animation of
// its own keeps it running, so that the time of the animations never falls
// back to the real clock between two of them.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    SteppedAnimationDriver()
    {
        install();
        keepRunning.setLoopCount(-1);
        keepRunning.start();
        step(0);
    }
    ~SteppedAnimationDriver() override
    {
        keepRunning.stop();
        uninstall();
    }
    qint64 elapsed() const override { return now; }
    // Animations started since the last step join (their start is queued), then time moves.
    void step(int ms)
    {
        QCoreApplication::processEvents();
        now += ms;
        advance();
    }

private:
    qint64 now = 0;
    QPauseAnimation keepRunning{ 1000 };
};

struct Fixture {
    QTemporaryDir directory;
    Settings settings{ directory.filePath(QStringLiteral("settings.ini")) };
    MemoryPasswordStorage passwords;
    CameraStore store{ settings, passwords };
    ManualRetryTimer *retry = new ManualRetryTimer;
    StreamController stream;
    ShownStream shownStream;
    CountedActions actions;
    QQuickView view;

    explicit Fixture(RTSPClient::Environment environment = {})
        : stream(std::unique_ptr<RetryTimer>(retry), std::move(environment))
    {
        shownStream.setPreferred(&stream);
    }

    QQuickItem *load(const char *url, const QVariantMap &properties)
    {
        view.setInitialProperties(properties);
        view.setSource(QUrl(QString::fromLatin1(url)));
        view.show();
        view.requestActivate();
        if (!QTest::qWaitForWindowExposed(&view) || !view.rootObject())
            return nullptr;
        return view.rootObject();
    }

    QQuickItem *popover()
    {
        return load("qrc:/qt-project.org/imports/Tovlane/PopoverView.qml",
                    { { "store", QVariant::fromValue(&store) },
                      { "shownStream", QVariant::fromValue(&shownStream) },
                      { "actions", QVariant::fromValue(&actions.popoverActions) } });
    }

    QQuickItem *overlay()
    {
        view.resize(440, 248);
        view.setColor(Qt::black); // the video area behind it
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        return load("qrc:/qt-project.org/imports/Tovlane/StatusOverlay.qml",
                    { { "stream", QVariant::fromValue(&stream) }, { "compact", true } });
    }

    void addCameras(int count)
    {
        for (int i = 0; i < count; ++i)
            store.add();
    }

    void addCameras(const QStringList &names)
    {
        QList<Camera> cameras;
        for (const QString &name : names)
            cameras.append(Camera{ QUuid::createUuid(), name, QStringLiteral("rtsp://127.0.0.1/"), {} });
        store.setCameras(cameras);
    }

    bool waitForStatus(StreamController::Status status)
    {
        return QTest::qWaitFor([&] { return stream.status() == status; }, 15000);
    }
};

// A window of the given size with one surface filling it.
struct SurfaceWindow {
    QQuickWindow window;
    VideoSurface *surface = new VideoSurface(window.contentItem());

    explicit SurfaceWindow(QSize size)
    {
        window.resize(size);
        surface->setSize(size);
        window.show();
    }
    QImage grab() { return window.grabWindow(); }
};

} // namespace

class TestViews : public QObject {
    Q_OBJECT
private slots:
    void init();

    void videoFrameSizeRule_data();
    void videoFrameSizeRule();
    void popoverFollowsTheVideoSize_data();
    void popoverFollowsTheVideoSize();
    void controlsFollowTheCameraCount_data();
    void controlsFollowTheCameraCount();
    void pickerWritesAndFollowsTheSelection();
    void longNameEndsInAnEllipsis_data();
    void longNameEndsInAnEllipsis();
    void pickerListsNamesAsTyped();
    void gearMenuAndEmptyStateCallTheActions();
    void liveIndicatorAndSnapshot();

    void overlayFollowsTheStream();
    void overlayOnABlockedNetworkOnlyRetries();
    void overlayGivesTheFailureOfTheStreamItShows();
    void spinnerStopsWhileItsWindowIsHidden();
    void overlayOffersToTrustTheCamerasCertificate();
    void overlayFadesWithEveryChangeOfStatus();
    void overlayChangedWhileHiddenShowsNoFade();

    void shownStreamChoice_data();
    void shownStreamChoice();

    void surfaceFitsThePictureWithBlackBars_data();
    void surfaceFitsThePictureWithBlackBars();
    void surfaceShowsTheControllersPictures();
};

void TestViews::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestViews::videoFrameSizeRule_data()
{
    QTest::addColumn<QSizeF>("videoSize");
    QTest::addColumn<QSizeF>("frame");
    QTest::newRow("no video") << QSizeF() << QSizeF(440, 248);
    QTest::newRow("1920x1080") << QSizeF(1920, 1080) << QSizeF(440, 248);
    QTest::newRow("640x480") << QSizeF(640, 480) << QSizeF(440, 330);
    QTest::newRow("square") << QSizeF(1000, 1000) << QSizeF(440, 440);
    QTest::newRow("1080x1920") << QSizeF(1080, 1920) << QSizeF(259, 460);
    QTest::newRow("height 0") << QSizeF(1920, 0) << QSizeF(440, 248);
}

void TestViews::videoFrameSizeRule()
{
    QFETCH(QSizeF, videoSize);
    QFETCH(QSizeF, frame);
    Fixture f;
    QQuickItem *root = f.popover();
    QVERIFY(root);
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(root, "videoFrameSize", Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, QVariant::fromValue(videoSize))));
    QCOMPARE(result.toSizeF(), frame);
}

void TestViews::popoverFollowsTheVideoSize_data()
{
    QTest::addColumn<QStringList>("camera");
    QTest::addColumn<QSizeF>("frame");
    QTest::addColumn<int>("width");
    QTest::newRow("no video") << QStringList() << QSizeF(440, 248) << 456;
    QTest::newRow("16:9") << QStringList{ "--width", "320", "--height", "180" } << QSizeF(440, 248) << 456;
    QTest::newRow("4:3") << QStringList{ "--width", "320", "--height", "240" } << QSizeF(440, 330) << 456;
    QTest::newRow("9:16 portrait, width floor")
        << QStringList{ "--width", "180", "--height", "320" } << QSizeF(259, 460) << 300;
}

void TestViews::popoverFollowsTheVideoSize()
{
    QFETCH(QStringList, camera);
    QFETCH(QSizeF, frame);
    QFETCH(int, width);
    std::optional<TestCamera> source;
    Fixture f;
    f.addCameras(1);
    QQuickItem *root = f.popover();
    QVERIFY(root);
    if (!camera.isEmpty()) {
        source.emplace(camera);
        QVERIFY(!source->url.isEmpty());
        f.stream.play({ source->url, "", "" });
        QVERIFY(f.waitForStatus(StreamController::Live));
    }
    QQuickItem *videoArea = namedItem(root, "videoArea");
    QVERIFY(videoArea);
    QTRY_COMPARE(videoArea->size(), frame);
    QCOMPARE(root->implicitWidth(), width);
    QCOMPARE(root->width(), width);
}

void TestViews::controlsFollowTheCameraCount_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<bool>("fullscreenEnabled");
    QTest::addColumn<bool>("nameShown");
    QTest::addColumn<bool>("pickerShown");
    QTest::addColumn<QStringList>("videoAreaTexts");
    QTest::newRow("none") << 0 << false << false << false << QStringList{ "No camera configured", "Add Camera…" };
    QTest::newRow("one") << 1 << true << true << false << QStringList{ "Connecting…" };
    QTest::newRow("two") << 2 << true << false << true << QStringList{ "Connecting…" };
}

void TestViews::controlsFollowTheCameraCount()
{
    QFETCH(int, cameras);
    QFETCH(bool, fullscreenEnabled);
    QFETCH(bool, nameShown);
    QFETCH(bool, pickerShown);
    QFETCH(QStringList, videoAreaTexts);
    Fixture f;
    f.addCameras(cameras);
    QQuickItem *root = f.popover();
    QVERIFY(root);

    QCOMPARE(namedItem(root, "fullscreenButton")->isEnabled(), fullscreenEnabled);
    QVERIFY(!namedItem(root, "snapshotButton")->isEnabled());
    QCOMPARE(namedItem(root, "cameraName")->isVisible(), nameShown);
    if (nameShown)
        QCOMPARE(namedItem(root, "cameraName")->property("text").toString(), "Camera 1");
    QCOMPARE(namedItem(root, "cameraPicker")->isVisible(), pickerShown);
    QVERIFY(!namedItem(root, "liveIndicator")->isVisible());
    QCOMPARE(shownTexts(namedItem(root, "videoArea")), videoAreaTexts);

    // The video surface covers the area, yet the double-click reaches it; the
    // "f" key is the fullscreen button's shortcut.
    QVERIFY(QTest::qWaitForWindowActive(&f.view));
    const QPoint inVideo = namedItem(root, "videoArea")->mapToScene(QPointF(20, 20)).toPoint();
    QTest::mouseDClick(&f.view, Qt::LeftButton, {}, inVideo);
    QCOMPARE(f.actions.fullscreenCalls, fullscreenEnabled ? 1 : 0);
    QTest::keyClick(&f.view, Qt::Key_F);
    QCOMPARE(f.actions.fullscreenCalls, fullscreenEnabled ? 2 : 0);
}

void TestViews::pickerWritesAndFollowsTheSelection()
{
    Fixture f;
    f.addCameras(2);
    const QList<Camera> cameras = f.store.cameras();
    QQuickItem *root = f.popover();
    QVERIFY(root);
    QQuickItem *picker = namedItem(root, "cameraPicker");
    QCOMPARE(picker->property("count").toInt(), 2);
    QCOMPARE(picker->property("currentText").toString(), "Camera 1");

    picker->forceActiveFocus();
    QTest::keyClick(&f.view, Qt::Key_Down);
    QCOMPARE(f.store.selectedID(), cameras[1].id);
    QCOMPARE(picker->property("currentText").toString(), "Camera 2");

    f.store.setSelectedID(cameras[0].id);
    QCOMPARE(picker->property("currentText").toString(), "Camera 1");

    // A rename reaches the picker as a change of its row alone.
    f.store.setCameraName(uuidText(cameras[0].id), "Porch");
    QCOMPARE(picker->property("currentText").toString(), "Porch");

    // A selection that names no camera shows the first one.
    f.store.setSelectedID(QUuid::createUuid());
    QCOMPARE(picker->property("currentIndex").toInt(), 0);

    f.store.remove(cameras[0].id);
    QVERIFY(!picker->isVisible());
    QCOMPARE(namedItem(root, "cameraName")->property("text").toString(), "Camera 2");
    f.store.setCameraName(uuidText(cameras[1].id), "Gate");
    QCOMPARE(namedItem(root, "cameraName")->property("text").toString(), "Gate");
}

void TestViews::longNameEndsInAnEllipsis_data()
{
    QTest::addColumn<QStringList>("cameras");
    QTest::addColumn<QByteArray>("nameItem");
    QTest::addColumn<QByteArray>("nameText");
    QTest::newRow("one camera: the label")
        << QStringList{ longName } << QByteArray("cameraName") << QByteArray("cameraName");
    QTest::newRow("several: the picker") << QStringList{ longName, "Garage", "Garden" } << QByteArray("cameraPicker")
                                         << QByteArray("pickerText");
}

void TestViews::longNameEndsInAnEllipsis()
{
    QFETCH(QStringList, cameras);
    QFETCH(QByteArray, nameItem);
    QFETCH(QByteArray, nameText);
    Fixture f;
    f.addCameras(cameras);
    QQuickItem *root = f.popover();
    QVERIFY(root);
    QCOMPARE(f.view.width(), 456);

    QQuickItem *name = namedItem(root, nameItem);
    QQuickItem *text = namedItem(root, nameText);
    QVERIFY(name->isVisible());
    QCOMPARE(text->property("text").toString(), longName);
    QVERIFY(text->property("truncated").toBool());
    const QRectF window(QPointF(0, 0), f.view.size());
    QVERIFY(window.contains(sceneRect(name)));
    for (const char *button : { "snapshotButton", "fullscreenButton", "gearButton" }) {
        const QRectF shown = sceneRect(namedItem(root, button));
        QVERIFY2(window.contains(shown), button);
        QVERIFY2(!shown.intersects(sceneRect(name)), button);
    }
}

// "&" marks a mnemonic in a control's text; a camera's name keeps its own.
void TestViews::pickerListsNamesAsTyped()
{
    const QStringList names{ "Front & Back", "front_door", "A && B", "Cam &" };
    Fixture f;
    f.addCameras(names);
    QQuickItem *root = f.popover();
    QVERIFY(root);
    QQuickItem *picker = namedItem(root, "cameraPicker");
    QCOMPARE(drawnTexts(picker), QStringList{ "Front & Back" });

    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(picker));
    auto *list = picker->property("popup").value<QObject *>()->property("contentItem").value<QQuickItem *>();
    QTRY_VERIFY(list->isVisible() && list->height() > 0);
    QCOMPARE(drawnTexts(list), names + QStringList{ "All Cameras" });

    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(namedItem(root, "allCamerasPickerItem")));
    QCOMPARE(f.actions.allCamerasCalls, 1);
    QTRY_VERIFY(!list->isVisible());
}

void TestViews::gearMenuAndEmptyStateCallTheActions()
{
    Fixture f;
    QQuickItem *root = f.popover();
    QVERIFY(root);
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(namedItem(root, "addCameraButton")));
    QCOMPARE(f.actions.settingsCalls, 1);

    const auto chooseFromMenu = [&](const char *item) {
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(namedItem(root, "gearButton")));
        QQuickItem *menuItem = namedItem(root, item);
        if (!menuItem || !QTest::qWaitFor([&] { return menuItem->isVisible() && menuItem->width() > 0; }))
            return false;
        QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(menuItem));
        return true;
    };
    QVERIFY(chooseFromMenu("settingsItem"));
    QCOMPARE(f.actions.settingsCalls, 2);
    QVERIFY(chooseFromMenu("quitItem"));
    QCOMPARE(f.actions.quitCalls, 1);
    QCOMPARE(f.actions.fullscreenCalls + f.actions.snapshotCalls, 0);
}

void TestViews::liveIndicatorAndSnapshot()
{
    TestCamera camera({ "--width", "320", "--height", "180" });
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    f.addCameras(1);
    QQuickItem *root = f.popover();
    QVERIFY(root);
    QQuickItem *snapshot = namedItem(root, "snapshotButton");
    QQuickItem *toast = namedItem(root, "savedToast");
    QQuickItem *live = namedItem(root, "liveIndicator");
    f.stream.play({ camera.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    QVERIFY(live->isVisible());
    QVERIFY(snapshot->isEnabled());

    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(snapshot));
    QCOMPARE(f.actions.snapshotCalls, 1);
    QCOMPARE(shownTexts(toast), QStringList{ "Not saved: No space left on device" });

    f.actions.snapshotSucceeds = true;
    QElapsedTimer sinceSaved;
    sinceSaved.start();
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(snapshot));
    QCOMPARE(f.actions.snapshotCalls, 2);
    QVERIFY(toast->isVisible());
    QCOMPARE(shownTexts(toast), QStringList{ "Saved to Pictures" });
    QTRY_VERIFY_WITH_TIMEOUT(!toast->isVisible(), 3000);
    QVERIFY(sinceSaved.elapsed() >= 1500);

    f.stream.stop();
    QVERIFY(!live->isVisible());
    QVERIFY(snapshot->isEnabled()); // the last picture is still there to save
    // But not once its camera is gone.
    f.store.setCameras({});
    QVERIFY(!snapshot->isEnabled());
}

void TestViews::overlayFollowsTheStream()
{
    TestCamera camera(
        { "--width", "320", "--height", "180", "--auth", "basic", "--user", "admin", "--password", "one" });
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    QQuickItem *overlay = f.overlay();
    QVERIFY(overlay);
    QQuickItem *dimming = namedItem(overlay, "failureBackground");
    const QStringList connecting{ "Connecting…" };
    QCOMPARE(shownTexts(overlay), connecting); // idle before the first play

    f.stream.play({ camera.url, "admin", "one" });
    QCOMPARE(shownTexts(overlay), connecting);
    QVERIFY(f.waitForStatus(StreamController::Live));
    QTRY_COMPARE(shownTexts(overlay), QStringList());

    // Other credentials keep the picture: the badge, then the dimmed failure,
    // which waits for the user instead of retrying.
    f.stream.play({ camera.url, "admin", "two" });
    QCOMPARE(shownTexts(overlay), QStringList{ "Reconnecting…" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    const QStringList refused{ "Wrong username or password", "Try Again" };
    QTRY_COMPARE(shownTexts(overlay), refused);
    QCOMPARE(dimming->property("color").value<QColor>().alphaF(), 0.6f);
    QVERIFY(!f.retry->isPending());
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(namedItem(overlay, "tryAgainButton")));
    QCOMPARE(f.stream.status(), StreamController::Connecting);
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QTRY_COMPARE(shownTexts(overlay), refused);

    // Another camera drops the picture: the spinner, then an undimmed failure.
    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(shownTexts(overlay).contains("Connecting…")); // while the failure fades out
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QTRY_COMPARE(shownTexts(overlay), QStringList({ f.stream.statusMessage(), "Retrying…" }));
    QCOMPARE(dimming->property("color").value<QColor>().alpha(), 0);
}

void TestViews::overlayOnABlockedNetworkOnlyRetries()
{
    Fixture f(blockedEnvironment());
    QQuickItem *overlay = f.overlay();
    QVERIFY(overlay);
    f.stream.play({ QStringLiteral("rtsp://127.0.0.1:1/stream"), "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QVERIFY(f.stream.isBlockedByLocalNetworkPrivacy());
    QTRY_COMPARE(shownTexts(overlay), QStringList({ f.stream.statusMessage(), "Retrying…" }));
}

// A view that shows another stream in place of the last one (the sub-stream
// for the main stream) gives the failure of the one it shows.
void TestViews::overlayGivesTheFailureOfTheStreamItShows()
{
    StreamController other{ std::make_unique<ManualRetryTimer>() }; // outlives the view
    Fixture f;
    QQuickItem *overlay = f.overlay();
    QVERIFY(overlay);
    other.play({ refusedURL(), "", "" });
    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QVERIFY(QTest::qWaitFor([&] { return other.status() == StreamController::Failed; }, 15000));
    QVERIFY(other.statusMessage() != f.stream.statusMessage());
    QTRY_COMPARE(shownTexts(overlay), QStringList({ f.stream.statusMessage(), "Retrying…" }));

    overlay->setProperty("stream", QVariant::fromValue(&other));
    QTRY_COMPARE(shownTexts(overlay), QStringList({ other.statusMessage(), "Retrying…" }));
}

void TestViews::spinnerStopsWhileItsWindowIsHidden()
{
    Fixture f;
    QQuickItem *overlay = f.overlay(); // idle: "Connecting…"
    QVERIFY(overlay);
    QQuickItem *spinner = namedItem(overlay, "spinner");
    QVERIFY(spinner->property("running").toBool());
    f.view.hide();
    QVERIFY(!spinner->property("running").toBool());
    f.view.show();
    QVERIFY(spinner->property("running").toBool());
}

void TestViews::overlayOffersToTrustTheCamerasCertificate()
{
    SelfSignedCertificate certificate;
    TestCamera camera(QStringList{ "--width", "320", "--height", "180" } + certificate.cameraArguments());
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    QQuickItem *overlay = f.overlay();
    QVERIFY(overlay);
    QSignalSpy kept(&f.stream, &StreamController::certificateTrusted);
    f.stream.play({ camera.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    const QString fingerprint = certificate.fingerprint;
    QTRY_COMPARE(shownTexts(overlay),
                 QStringList({ "This camera's certificate is not from a trusted authority.", "SHA-256 fingerprint",
                               fingerprint.left(47) + "\n" + fingerprint.mid(48), "Trust This Camera" }));
    QQuickItem *button = namedItem(overlay, "trustCertificateButton");
    QVERIFY(sceneRect(button).intersects(QRectF(QPointF(), f.view.size())));
    QVERIFY(sceneRect(namedItem(overlay, "certificateFingerprint")).right() <= f.view.width());

    QTest::mouseClick(&f.view, Qt::LeftButton, {}, centreOf(button));
    QCOMPARE(kept.size(), 1);
    QVERIFY(f.waitForStatus(StreamController::Live));
    QTRY_COMPARE(shownTexts(overlay), QStringList());
}

// Every change of status fades what comes and goes over 0.2 s, ease in and
// out; one failure sentence followed by another cross-fades where it stands.
void TestViews::overlayFadesWithEveryChangeOfStatus()
{
    Fixture f;
    QQuickItem *overlay = f.overlay();
    QVERIFY(overlay);
    SteppedAnimationDriver clock;
    QQuickItem *connecting = namedItem(overlay, "connecting");
    QQuickItem *panel = namedItem(overlay, "failurePanel");
    QQuickItem *message = namedItem(overlay, "failureMessage");
    QQuickItem *leaving = namedItem(overlay, "leavingFailureMessage");
    QCOMPARE(connecting->opacity(), 1.0);

    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    const QString first = f.stream.statusMessage();
    QCOMPARE(panel->opacity(), 0.0);
    clock.step(100);
    QCOMPARE(panel->opacity(), 0.5); // half way along the ease-in-out curve
    QCOMPARE(connecting->opacity(), 0.5);
    QVERIFY(connecting->isVisible());
    clock.step(50);
    QCOMPARE(panel->opacity(), 0.875); // eased in and out: 0.75 if linear
    clock.step(60);
    QCOMPARE(panel->opacity(), 1.0);
    QVERIFY(!connecting->isVisible());

    // The next failure, with another sentence: the retry's brief "Connecting…"
    // comes and goes, and the sentences cross-fade.
    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    QVERIFY(f.stream.statusMessage() != first);
    QCOMPARE(leaving->property("text").toString(), first);
    QCOMPARE(message->property("text").toString(), f.stream.statusMessage());
    QCOMPARE(leaving->opacity(), 1.0);
    QCOMPARE(message->opacity(), 0.0);
    clock.step(100);
    QCOMPARE(leaving->opacity(), 0.5);
    QCOMPARE(message->opacity(), 0.5);
    clock.step(110);
    QVERIFY(!leaving->isVisible());
    QCOMPARE(message->opacity(), 1.0);
    QCOMPARE(panel->opacity(), 1.0);
    const QStringList shown{ f.stream.statusMessage(), "Retrying…" };
    QCOMPARE(shownTexts(overlay), shown);

    // A leaving panel shows what it showed until it is gone.
    f.stream.stop();
    clock.step(100);
    QCOMPARE(panel->opacity(), 0.5);
    QCOMPARE(shownTexts(panel), shown);
    clock.step(110);
    QVERIFY(!panel->isVisible());
}

// A hidden window does not run its animations: a change made while it is
// hidden, or a fade it was hidden in the middle of, shows finished when the
// window comes back, never as a fade over the picture that follows.
void TestViews::overlayChangedWhileHiddenShowsNoFade()
{
    Fixture f;
    QQuickItem *overlay = f.overlay();
    QVERIFY(overlay);
    SteppedAnimationDriver clock;
    QQuickItem *connecting = namedItem(overlay, "connecting");
    QQuickItem *panel = namedItem(overlay, "failurePanel");

    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(f.waitForStatus(StreamController::Failed));
    clock.step(100);
    QCOMPARE(panel->opacity(), 0.5);
    f.view.hide();
    QCOMPARE(panel->opacity(), 1.0);
    QVERIFY(!connecting->isVisible());

    f.stream.stop();
    QCOMPARE(panel->opacity(), 0.0);
    QVERIFY(!panel->isVisible());
    QCOMPARE(connecting->opacity(), 1.0);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    clock.step(100);
    QCOMPARE(connecting->opacity(), 1.0);
    QVERIFY(!panel->isVisible());
}

void TestViews::shownStreamChoice_data()
{
    QTest::addColumn<int>("preferred");
    QTest::addColumn<bool>("preferredFrame");
    QTest::addColumn<int>("fallback"); // -1: none
    QTest::addColumn<bool>("fallbackFrame");
    QTest::addColumn<int>("choice");

    const int live = StreamController::Live, connecting = StreamController::Connecting;
    const int failed = StreamController::Failed, idle = StreamController::Idle;
    const int preferredLive = int(ShownChoice::preferredLive), fallbackLive = int(ShownChoice::fallbackLive);
    const int waiting = int(ShownChoice::preferredWaiting);
    QTest::newRow("both live") << live << true << live << true << preferredLive;
    QTest::newRow("live, no fallback") << live << true << -1 << false << preferredLive;
    QTest::newRow("connecting, fallback live") << connecting << false << live << true << fallbackLive;
    QTest::newRow("reconnecting over its last picture") << connecting << true << live << true << fallbackLive;
    QTest::newRow("failed, fallback live") << failed << true << live << true << fallbackLive;
    QTest::newRow("stopped, fallback live") << idle << true << live << true << fallbackLive;
    QTest::newRow("both connecting") << connecting << false << connecting << false << waiting;
    QTest::newRow("failed, fallback reconnecting") << failed << true << connecting << true << waiting;
    QTest::newRow("both failed") << failed << true << failed << true << waiting;
    QTest::newRow("failed, no fallback") << failed << false << -1 << false << waiting;
    QTest::newRow("connecting, no fallback") << connecting << false << -1 << false << waiting;
}

void TestViews::shownStreamChoice()
{
    QFETCH(int, preferred);
    QFETCH(bool, preferredFrame);
    QFETCH(int, fallback);
    QFETCH(bool, fallbackFrame);
    QFETCH(int, choice);
    const std::optional<StreamState> fallbackState =
        fallback < 0 ? std::nullopt : std::optional(StreamState{ StreamController::Status(fallback), fallbackFrame });
    QCOMPARE(int(chooseShown({ StreamController::Status(preferred), preferredFrame }, fallbackState)), choice);
}

void TestViews::surfaceFitsThePictureWithBlackBars_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QList<QPoint>>("red");
    QTest::addColumn<QList<QPoint>>("black");
    // Into 400x300: a 16:9 picture is 400x225 from y 37.5, a 9:16 one 168.75x300 from x 115.6.
    QTest::newRow("wide: bars above and below")
        << QSize(160, 90) << QList<QPoint>{ { 200, 150 }, { 2, 150 }, { 397, 150 } }
        << QList<QPoint>{ { 200, 5 }, { 200, 35 }, { 200, 264 }, { 200, 295 } };
    QTest::newRow("tall: bars left and right")
        << QSize(90, 160) << QList<QPoint>{ { 200, 150 }, { 200, 2 }, { 200, 297 } }
        << QList<QPoint>{ { 5, 150 }, { 113, 150 }, { 287, 150 }, { 395, 150 } };
}

void TestViews::surfaceFitsThePictureWithBlackBars()
{
    QFETCH(QSize, picture);
    QFETCH(QList<QPoint>, red);
    QFETCH(QList<QPoint>, black);
    SurfaceWindow w(QSize(400, 300));
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QCOMPARE(w.grab().pixelColor(200, 150), QColor(Qt::black));

    QImage image(picture, QImage::Format_ARGB32);
    image.fill(Qt::red);
    w.surface->display(PixelBuffer::fromImage(image));
    const QImage shown = w.grab();
    for (const QPoint &point : red)
        QVERIFY2(shown.pixelColor(point) == QColor(Qt::red),
                 qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));
    for (const QPoint &point : black)
        QVERIFY2(shown.pixelColor(point) == QColor(Qt::black),
                 qPrintable(QStringLiteral("%1,%2").arg(point.x()).arg(point.y())));

    w.surface->display(std::nullopt);
    QCOMPARE(w.grab().pixelColor(200, 150), QColor(Qt::black));
}

void TestViews::surfaceShowsTheControllersPictures()
{
    TestCamera camera({ "--width", "320", "--height", "180" });
    QVERIFY(!camera.url.isEmpty());
    Fixture f;
    CountingDisplay deliveries;
    f.stream.attach(&deliveries);

    auto early = std::make_unique<SurfaceWindow>(QSize(320, 240));
    early->surface->setStream(&f.stream);
    QVERIFY(QTest::qWaitForWindowExposed(&early->window));
    QVERIFY(!hasBrightPixel(early->grab()));
    f.stream.play({ camera.url, "", "" });
    QVERIFY(f.waitForStatus(StreamController::Live));
    QTRY_VERIFY(hasBrightPixel(early->grab()));

    // A surface that comes up while there is a picture shows it at once.
    SurfaceWindow late(QSize(320, 240));
    late.surface->setStream(&f.stream);
    QVERIFY(QTest::qWaitForWindowExposed(&late.window));
    QVERIFY(hasBrightPixel(late.grab()));

    // A discarded surface drops out of the deliveries.
    early.reset();
    const int delivered = deliveries.calls;
    QTRY_VERIFY(deliveries.calls >= delivered + 3);

    // Another camera clears the picture on every surface.
    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(!hasBrightPixel(late.grab()));
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
