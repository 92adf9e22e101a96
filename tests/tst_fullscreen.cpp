// The fullscreen window on the offscreen platform with two screens side by
// side: the keys that close it and those that reach its content, the screen it
// opens on, the bar's texts with a real stream, the controls hiding with the
// pointer, every way of closing it, and the sub-stream's picture standing in
// while the main stream connects or fails. Set TOVLANE_SCREENSHOTS to a
// directory to keep the screenshots of the switch.

#include "app/FullscreenKeys.h"
#include "app/FullscreenWindowController.h"
#include "app/ScreenUnderPointer.h"
#include "model/StreamController.h"
#include "support/LoggedLines.h"
#include "support/ManualRetryTimer.h"
#include "support/SelfSignedCertificate.h"
#include "support/ShownTexts.h"
#include "support/TestCamera.h"
#include "support/TwoScreens.h"
#include "views/ShownStream.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTcpServer>
#include <QTest>

Q_IMPORT_QML_PLUGIN(TovlanePlugin)

namespace {

const QRect leftScreen = TwoScreens::left;
const QRect rightScreen = TwoScreens::right;

// Records the keys that reach the window's content.
class KeyProbe : public QQuickItem {
public:
    KeyProbe(QQuickItem *parent, QList<int> &received) : QQuickItem(parent), received(received) { }

protected:
    void keyPressEvent(QKeyEvent *event) override { received << event->key(); }

private:
    QList<int> &received;
};

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A controller as the application holds it: released with deleteLater() from
// onClose, which also notes how often it ran and the pointer it left behind.
struct Fullscreen {
    ManualRetryTimer *retry = new ManualRetryTimer;
    StreamController stream{ std::unique_ptr<RetryTimer>(retry) }; // the main stream
    ShownStream shown;
    QPointer<FullscreenWindowController> controller;
    bool releaseOnClose = true;
    int closes = 0;
    std::optional<Qt::CursorShape> cursorAtClose;

    explicit Fullscreen(const QString &title = QStringLiteral("Front Door"), StreamController *fallback = nullptr)
    {
        shown.setStreams(&stream, fallback);
        controller = new FullscreenWindowController(shown, title);
        controller->onClose = [this] {
            ++closes;
            cursorAtClose = controller->window()->cursor().shape();
            if (releaseOnClose)
                controller->deleteLater();
        };
    }
    ~Fullscreen() { delete controller.data(); }

    QQuickWindow *window() const { return controller->window(); }
    QQuickItem *content() const { return static_cast<QQuickView *>(window())->rootObject(); }
    QQuickItem *item(const char *name) const { return content()->findChild<QQuickItem *>(QString::fromLatin1(name)); }
    QObject *hideTimer() const { return content()->findChild<QObject *>(QStringLiteral("hideTimer")); }

    bool present()
    {
        controller->present();
        return QTest::qWaitForWindowActive(window());
    }
};

QString refusedURL()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("rtsp://127.0.0.1:%1/stream").arg(server.serverPort());
}

bool waitForStatus(const StreamController &stream, StreamController::Status status)
{
    return QTest::qWaitFor([&] { return stream.status() == status; }, 15000);
}

bool isBlack(QRgb pixel)
{
    return std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) }) < 40;
}

// The share of the pixels in the rows from `top` to `bottom` that are not black.
double litShare(const QImage &picture, int top, int bottom)
{
    int lit = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < picture.width(); ++x)
            lit += isBlack(picture.pixel(x, y)) ? 0 : 1;
    return double(lit) / (picture.width() * (bottom - top));
}

void keep(const QImage &picture, const QString &name)
{
    const QString directory = qEnvironmentVariable("TOVLANE_SCREENSHOTS");
    if (!directory.isEmpty())
        QVERIFY(picture.save(directory + '/' + name));
}

} // namespace

class TestFullscreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void keys_data();
    void keys();
    void screenUnderPointerRule_data();
    void screenUnderPointerRule();
    void opensOnTheScreenUnderThePointer_data();
    void opensOnTheScreenUnderThePointer();

    void resolutionText_data();
    void resolutionText();
    void barFollowsTheStream();
    void longTitleEndsInAnEllipsis();
    void titleShowsWholeOnceTheWindowGrows();
    void controlsHideAndReturnWithThePointer();
    void overlayButtonTakesItsOwnPresses();
    void everyWayOfClosingCallsOnCloseOnce_data();
    void everyWayOfClosingCallsOnCloseOnce();

    void subStreamStandsInUntilTheMainStreamIsShown();
    void failedMainStreamLeavesTheSubStreamWithAQuietLine();
};

void TestFullscreen::initTestCase()
{
    QVERIFY2(QGuiApplication::screens().size() == 2, "made for the offscreen platform with two screens");
}

void TestFullscreen::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestFullscreen::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Shift+Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("f") << int(Qt::Key_F) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Ctrl+f") << int(Qt::Key_F) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Alt+f") << int(Qt::Key_F) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("Shift+f") << int(Qt::Key_F) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+Shift+f") << int(Qt::Key_F) << (Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+w") << int(Qt::Key_W) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("w") << int(Qt::Key_W) << Qt::KeyboardModifiers() << false;
    QTest::newRow("Ctrl+Shift+w") << int(Qt::Key_W) << (Qt::ControlModifier | Qt::ShiftModifier) << false;
    QTest::newRow("space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false;
}

void TestFullscreen::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);
    QCOMPARE(fullscreenKeyCloses(key, modifiers), closes);

    Fullscreen f;
    QVERIFY(f.present());
    QList<int> received;
    auto *probe = new KeyProbe(f.window()->contentItem(), received);
    probe->forceActiveFocus();
    // A key held down since before the window opened repeats into it.
    QKeyEvent repeated(QEvent::KeyPress, key, modifiers, QString(), true);
    QCoreApplication::sendEvent(f.window(), &repeated);
    QCOMPARE(f.closes, 0);
    received.clear();
    QTest::keyClick(f.window(), Qt::Key(key), modifiers);
    QCOMPARE(f.closes, closes ? 1 : 0);
    // A key that closes the window is taken, every other one reaches the content.
    QCOMPARE(received.contains(key), !closes);
}

void TestFullscreen::screenUnderPointerRule_data()
{
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<int>("chosen"); // -1: none holds the pointer
    const QList<QRect> sideBySide{ leftScreen, rightScreen };
    QTest::newRow("one screen") << QList<QRect>{ QRect(0, 0, 1920, 1080) } << QPoint(100, 100) << 0;
    QTest::newRow("second of two") << sideBySide << QPoint(1000, 300) << 1;
    QTest::newRow("first pixel of the second") << sideBySide << QPoint(800, 0) << 1;
    QTest::newRow("last pixel of the first") << sideBySide << QPoint(799, 599) << 0;
    QTest::newRow("below the shorter screen") << sideBySide << QPoint(100, 700) << -1;
    QTest::newRow("left of every screen") << sideBySide << QPoint(-1, 10) << -1;
    QTest::newRow("mirrored: the first") << QList<QRect>{ leftScreen, leftScreen } << QPoint(10, 10) << 0;
    QTest::newRow("no screens") << QList<QRect>() << QPoint(0, 0) << -1;
}

void TestFullscreen::screenUnderPointerRule()
{
    QFETCH(QList<QRect>, screens);
    QFETCH(QPoint, pointer);
    QFETCH(int, chosen);
    QCOMPARE(screenUnderPointer(screens, pointer).value_or(-1), chosen);
}

void TestFullscreen::opensOnTheScreenUnderThePointer_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("covered");
    QTest::newRow("left") << QPoint(100, 100) << leftScreen;
    QTest::newRow("right") << QPoint(1500, 700) << rightScreen;
    QTest::newRow("off every screen: the primary") << QPoint(100, 700) << leftScreen;
}

void TestFullscreen::opensOnTheScreenUnderThePointer()
{
    QFETCH(QPoint, pointer);
    QFETCH(QRect, covered);
    QCursor::setPos(pointer);
    Fullscreen f(QStringLiteral("Garage"));
    QQuickWindow *window = f.window();
    QVERIFY(f.present());
    QCOMPARE(window->screen()->geometry(), covered);
    QCOMPARE(window->geometry(), covered);
    QCOMPARE(window->visibility(), QWindow::FullScreen);
    QVERIFY(window->flags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
    QCOMPARE(window->color(), QColor(Qt::black));
    QCOMPARE(window->title(), "Garage");
    QCOMPARE(f.content()->size(), QSizeF(covered.size()));
    QTRY_COMPARE(window->opacity(), 1.0); // faded in where the platform fades
}

void TestFullscreen::resolutionText_data()
{
    QTest::addColumn<QSizeF>("videoSize");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("text");
    QTest::newRow("1920x1080 H.264") << QSizeF(1920, 1080) << "h264" << QString::fromUtf8("1920×1080 · H.264");
    QTest::newRow("1280x720 H.265") << QSizeF(1280, 720) << "h265" << QString::fromUtf8("1280×720 · H.265");
    QTest::newRow("display name H.265") << QSizeF(640, 360) << "H.265" << QString::fromUtf8("640×360 · H.265");
    QTest::newRow("fractions truncated") << QSizeF(1279.9, 719.5) << "h264" << QString::fromUtf8("1279×719 · H.264");
    QTest::newRow("no codec yet") << QSizeF(1920, 1080) << ""
                                  << "";
    QTest::newRow("no picture yet") << QSizeF() << "h264"
                                    << "";
    QTest::newRow("neither") << QSizeF() << ""
                             << "";
}

void TestFullscreen::resolutionText()
{
    QFETCH(QSizeF, videoSize);
    QFETCH(QString, codec);
    QFETCH(QString, text);
    Fullscreen f;
    QVariant result;
    QVERIFY(QMetaObject::invokeMethod(f.content(), "resolutionText", Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, QVariant::fromValue(videoSize)), Q_ARG(QVariant, codec)));
    QCOMPARE(result.toString(), text);
}

void TestFullscreen::barFollowsTheStream()
{
    TestCamera camera({ "--width", "320", "--height", "180" });
    QVERIFY(!camera.url.isEmpty());
    Fullscreen f;
    QVERIFY(f.present());
    f.hideTimer()->setProperty("running", false); // the bar stays while the camera starts
    QQuickItem *bar = f.item("controlBar");
    QQuickItem *title = f.item("title");
    QCOMPARE(shownTexts(bar), QStringList{ "Front Door" });
    QVERIFY(f.item("exitButton")->isVisible());
    QCOMPARE(f.item("exitButton")->property("text").toString(), "Exit fullscreen (Esc)");
    QVERIFY(title->property("color").value<QColor>().lightnessF() > 0.8); // dark appearance

    f.stream.play({ camera.url, "", "" });
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Live; }, 15000));
    QTRY_COMPARE(shownTexts(bar), QStringList({ "Front Door", "LIVE", QString::fromUtf8("320×180 · H.264") }));

    // Stopped, the last picture and its size stay; the badge goes.
    f.stream.stop();
    QCOMPARE(shownTexts(bar), QStringList({ "Front Door", QString::fromUtf8("320×180 · H.264") }));
}

void TestFullscreen::longTitleEndsInAnEllipsis()
{
    const QString name = QStringLiteral("Front Door Camera Looking Down the Driveway Toward the Gates");
    StreamController stream;
    ShownStream shown;
    shown.setPreferred(&stream);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 300);
    view.setInitialProperties({ { "shownStream", QVariant::fromValue(&shown) }, { "title", name } });
    view.setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/FullscreenView.qml")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *title = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("title"));
    QQuickItem *exit = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("exitButton"));
    QCOMPARE(title->property("text").toString(), name);
    QVERIFY(title->property("truncated").toBool());
    const auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(QPointF(), item->size())); };
    QVERIFY(QRectF(QPointF(), view.size()).contains(sceneRect(exit)));
    QVERIFY(!sceneRect(exit).intersects(sceneRect(title)));
}

// A window that the compositor makes fullscreen only after its first frame
// (Wayland) is laid out small at first.
void TestFullscreen::titleShowsWholeOnceTheWindowGrows()
{
    StreamController stream;
    ShownStream shown;
    shown.setPreferred(&stream);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(100, 100);
    view.setInitialProperties({ { "shownStream", QVariant::fromValue(&shown) }, { "title", QStringLiteral("Porch") } });
    view.setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/FullscreenView.qml")));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *title = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("title"));
    QVERIFY(title->property("truncated").toBool());
    view.resize(1280, 800);
    QTRY_VERIFY(!title->property("truncated").toBool());
}

void TestFullscreen::controlsHideAndReturnWithThePointer()
{
    Fullscreen f;
    QVERIFY(f.present());
    QObject *timer = f.hideTimer();
    QQuickItem *bar = f.item("controlBar");
    QQuickWindow *window = f.window();
    QCOMPARE(timer->property("interval").toInt(), 2500);
    QVERIFY(timer->property("running").toBool()); // counting from the moment the window came up
    QCOMPARE(bar->opacity(), 1.0);

    const QPoint middle(window->width() / 2, window->height() / 2);
    QTest::mouseMove(window, middle);
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);

    const auto hide = [&] {
        QMetaObject::invokeMethod(timer, "triggered");
        return QTest::qWaitFor([&] { return !bar->isVisible(); }) && window->cursor().shape() == Qt::BlankCursor;
    };
    QVERIFY(hide());

    // Leaving the window brings nothing back.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window, &leave);
    QVERIFY(!bar->isVisible());
    QCOMPARE(window->cursor().shape(), Qt::BlankCursor);

    // The next movement shows both at once and starts the countdown again.
    timer->setProperty("running", false);
    QTest::mouseMove(window, middle + QPoint(10, 10));
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    QTRY_COMPARE(bar->opacity(), 1.0);

    // Moving over the exit button counts as movement too; leaving does not
    // cut the countdown short.
    timer->setProperty("running", false);
    QTest::mouseMove(window, centreOf(f.item("exitButton")));
    QVERIFY(timer->property("running").toBool());
    QCoreApplication::sendEvent(window, &leave);
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(bar->opacity(), 1.0);

    // Closing gives the pointer back even when the view had hidden it; a
    // closed window does not report again.
    f.releaseOnClose = false;
    QTest::mouseMove(window, middle);
    QVERIFY(hide());
    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(f.closes, 1);
    QCOMPARE(f.cursorAtClose, Qt::ArrowCursor);
    f.controller->close();
    window->close();
    QCOMPARE(f.closes, 1);
}

// The overlay's buttons lie above the area that takes the window's
// double-clicks: a double-click on one presses it and leaves the window open.
void TestFullscreen::overlayButtonTakesItsOwnPresses()
{
    SelfSignedCertificate certificate;
    TestCamera camera(QStringList{ "--width", "320", "--height", "180" } + certificate.cameraArguments());
    QVERIFY(!camera.url.isEmpty());
    Fullscreen f;
    QVERIFY(f.present());
    f.stream.play({ camera.url, "", "" });
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Failed; }, 15000));
    QQuickItem *trust = f.item("trustCertificateButton");
    QVERIFY(trust->isVisible());
    QTRY_COMPARE(f.item("failurePanel")->opacity(), 1.0); // faded in

    QTest::mouseDClick(f.window(), Qt::LeftButton, {}, centreOf(trust));
    QCOMPARE(f.closes, 0);
    QCOMPARE(f.stream.config()->trustedCertificate, certificate.fingerprint);
    QVERIFY(QTest::qWaitFor([&] { return f.stream.status() == StreamController::Live; }, 15000));
    QVERIFY(f.window()->isVisible());
}

void TestFullscreen::everyWayOfClosingCallsOnCloseOnce_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Escape") << "Escape" << true;
    QTest::newRow("exit button") << "exit button" << true;
    QTest::newRow("double-click on the picture") << "double-click middle" << true;
    QTest::newRow("double-click on the bar's title") << "double-click title" << true;
    QTest::newRow("window manager") << "window manager" << true;
    QTest::newRow("the owner's close()") << "close()" << true;
    QTest::newRow("single click on the picture") << "click middle" << false;
}

void TestFullscreen::everyWayOfClosingCallsOnCloseOnce()
{
    QFETCH(QString, way);
    QFETCH(bool, closes);
    Fullscreen f;
    QVERIFY(f.present());
    QQuickWindow *window = f.window();
    const QPoint middle(window->width() / 2, window->height() / 2);
    const QPoint title = centreOf(f.item("title"));

    if (way == "Escape")
        QTest::keyClick(window, Qt::Key_Escape);
    else if (way == "exit button")
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(f.item("exitButton")));
    else if (way == "double-click middle")
        QTest::mouseDClick(window, Qt::LeftButton, {}, middle);
    else if (way == "double-click title")
        QTest::mouseDClick(window, Qt::LeftButton, {}, title);
    else if (way == "window manager")
        window->close(); // the same close event a window manager's request brings
    else if (way == "close()")
        f.controller->close();
    else if (way == "click middle")
        QTest::mouseClick(window, Qt::LeftButton, {}, middle);

    if (!closes) {
        QCOMPARE(f.closes, 0);
        QVERIFY(window->isVisible());
        return;
    }
    // Released from inside its own close, the controller goes cleanly and
    // without a second report.
    QCOMPARE(f.closes, 1);
    QTRY_VERIFY(f.controller.isNull());
    QCOMPARE(f.closes, 1);
}

// From opening until the main stream's first picture, fullscreen shows the
// sub-stream's scaled up: never black, never "Connecting…", then the main
// stream at once. Colour bars in both: the 4:3 sub-stream fills the 4:3
// screen, the 16:9 main stream leaves black above and below.
void TestFullscreen::subStreamStandsInUntilTheMainStreamIsShown()
{
    TestCamera subCamera({ "--pattern", "smpte", "--width", "320", "--height", "240" });
    TestCamera mainCamera({ "--pattern", "smpte", "--width", "640", "--height", "360" });
    QVERIFY(!subCamera.url.isEmpty() && !mainCamera.url.isEmpty());
    StreamController sub;
    sub.play({ subCamera.url, "", "" });
    QVERIFY(waitForStatus(sub, StreamController::Live));
    QCursor::setPos(100, 100);
    Fullscreen f(QStringLiteral("Front Door"), &sub);
    const LoggedLines log;
    QVERIFY(f.present());
    f.hideTimer()->setProperty("running", false); // the bar names the size shown
    f.stream.play({ mainCamera.url, "", "" });

    const auto grab = [&] { return f.window()->grabWindow().convertToFormat(QImage::Format_RGB32); };
    QList<QImage> shots;
    QStringList resolutions;
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    while (f.shown.shown() != &f.stream && sinceOpened.elapsed() < 15000) {
        shots << grab();
        resolutions << f.item("resolution")->property("text").toString();
        QVERIFY(!shownTexts(f.content()).contains(QStringLiteral("Connecting…")));
        QTest::qWait(100);
    }
    QCOMPARE(f.shown.shown(), &f.stream);
    const qsizetype switchedAt = shots.size();
    for (int after = 0; after < 3; ++after) {
        shots << grab();
        resolutions << f.item("resolution")->property("text").toString();
        QTest::qWait(100);
    }

    const int height = shots.first().height();
    for (qsizetype i = 0; i < shots.size(); ++i) {
        const QImage &shot = shots[i];
        QVERIFY2(litShare(shot, 0, height) > 0.5, qPrintable(QStringLiteral("screenshot %1 is black").arg(i)));
        const bool letterboxed = litShare(shot, 0, 8) < 0.01;
        QCOMPARE(letterboxed, i >= switchedAt);
        QCOMPARE(resolutions[i], QString::fromUtf8(i >= switchedAt ? "640×360 · H.264" : "320×240 · H.264"));
    }
    QVERIFY(switchedAt > 0);
    keep(shots.first(), QStringLiteral("fullscreen-sub-stream.png"));
    keep(shots[switchedAt - 1], QStringLiteral("fullscreen-before-switch.png"));
    keep(shots.last(), QStringLiteral("fullscreen-main-stream.png"));
    QCOMPARE(
        log.lines.filter(QRegularExpression(QStringLiteral("^fullscreen: main stream shown \\d+ ms after opening$")))
            .size(),
        1);
}

// A main stream that fails leaves the sub-stream's picture, and a quiet line
// says why, through the retries, instead of the failure panel.
void TestFullscreen::failedMainStreamLeavesTheSubStreamWithAQuietLine()
{
    TestCamera subCamera({ "--width", "320", "--height", "180" });
    QVERIFY(!subCamera.url.isEmpty());
    StreamController sub;
    sub.play({ subCamera.url, "", "" });
    QVERIFY(waitForStatus(sub, StreamController::Live));
    Fullscreen f(QStringLiteral("Front Door"), &sub);
    QVERIFY(f.present());
    f.hideTimer()->setProperty("running", false);
    QQuickItem *note = f.item("mainStreamNote");
    QVERIFY(!note->isVisible());

    f.stream.play({ refusedURL(), "", "" });
    QVERIFY(waitForStatus(f.stream, StreamController::Failed));
    const QStringList shown{ QStringLiteral("Main stream: ") + f.stream.statusMessage(), "Front Door", "LIVE",
                             QString::fromUtf8("320×180 · H.264") };
    QCOMPARE(shownTexts(f.content()), shown);
    keep(f.window()->grabWindow(), QStringLiteral("fullscreen-main-stream-failed.png"));
    f.retry->fire();
    QCOMPARE(f.stream.status(), StreamController::Connecting);
    QCOMPARE(shownTexts(f.content()), shown);
    QVERIFY(waitForStatus(f.stream, StreamController::Failed));
    QCOMPARE(shownTexts(f.content()), shown);

    f.stream.stop();
    QVERIFY(!note->isVisible());
    QCOMPARE(f.shown.shown(), &sub);
}

int main(int argc, char *argv[])
{
    const TwoScreens screens;
    QApplication app(argc, argv); // QtTest takes it for a QApplication when widgets are linked
    TestFullscreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fullscreen.moc"
