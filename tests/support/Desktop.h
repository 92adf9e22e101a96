#pragma once

// A desktop for end-to-end tests on a real X server: Tovlane started as its
// own process on a settings location of its own, openbox as the window
// manager, windows found, clicked and typed to with xdotool, and the screen
// looked at. Set TOVLANE_SCREENSHOTS to a directory to keep the screenshots.
// For executables that define TOVLANE_APP and TOVLANE_TEST_CAMERA.

#include "model/Camera.h"
#include "support/MovingPictures.h"
#include "support/TestCamera.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

// Runs the program; its standard output, empty when it failed.
inline QByteArray outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The rectangle on screen of the visible window whose title matches, empty when
// there is none. xwininfo tells where the window is also inside a window
// manager's frame, which xdotool's geometry gets wrong.
inline QRect windowNamed(const QString &titlePattern)
{
    const QByteArray id =
        outputOf(QStringLiteral("xdotool"), { "search", "--onlyvisible", "--name", titlePattern }).split('\n').value(0);
    if (id.isEmpty())
        return {};
    QMap<QByteArray, int> values;
    for (const QByteArray &line :
         outputOf(QStringLiteral("xwininfo"), { "-id", QString::fromLatin1(id) }).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
    }
    return QRect(values.value("Absolute upper-left X"), values.value("Absolute upper-left Y"), values.value("Width"),
                 values.value("Height"));
}

// Runs xdotool with the arguments; true when it succeeded.
inline bool xdotool(const QStringList &arguments, int limitMs = 5000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(limitMs) && process.exitCode() == 0;
}

// A sanitized app on a busy machine can be slow to take the focus: asked
// again, as nothing has been typed yet.
inline bool focusWindow(const QString &titlePattern)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (xdotool({ "search", "--onlyvisible", "--name", titlePattern, "windowfocus", "--sync" }))
            return true;
    }
    return false;
}

// A click at a point of the screen.
inline bool clickAt(const QPoint &point)
{
    return xdotool({ "mousemove", "--sync", QString::number(point.x()), QString::number(point.y()), "click", "1" });
}

// Keys to the window with the matching title, after giving it the keyboard.
inline bool keysTo(const QString &titlePattern, const QStringList &keys)
{
    return focusWindow(titlePattern) && xdotool(QStringList{ "key", "--clearmodifiers" } + keys, 15000);
}

// xdotool can lose the race for the keyboard focus on a bare X server: the key
// goes again while its effect has not shown. The wait is long, as a key sent
// again too early toggles back what the first one did: a sanitized build on a
// busy machine takes seconds to open a window.
inline bool pressUntil(const QString &titlePattern, const QString &key, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        keysTo(titlePattern, { key });
        if (QTest::qWaitFor(done, 6000))
            return true;
    }
    return false;
}

inline QImage grab(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0).copy(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of the picture match.
inline int countPixels(const QImage &picture, const std::function<bool(QRgb)> &matches)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            count += matches(picture.pixel(x, y)) ? 1 : 0;
    return count;
}

// The red dot of the LIVE mark; the ball test pattern is white on black.
inline bool showsLiveDot(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) < 100 && qBlue(pixel) < 100; })
        >= 12;
}

// The yellow sign of the failure panel at full strength.
inline bool showsWarningSign(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) { return qRed(pixel) > 230 && qGreen(pixel) > 170 && qBlue(pixel) < 60; })
        >= 12;
}

// The cyan, magenta and green of the colour bars pattern.
inline bool showsColourBars(const QImage &picture)
{
    return countPixels(picture,
                       [](QRgb pixel) {
                           const bool red = qRed(pixel) > 150, green = qGreen(pixel) > 150, blue = qBlue(pixel) > 150;
                           const bool noRed = qRed(pixel) < 80, noGreen = qGreen(pixel) < 80,
                                      noBlue = qBlue(pixel) < 80;
                           return (noRed && green && blue) || (red && noGreen && blue) || (noRed && green && noBlue);
                       })
        >= 300;
}

// The share of the area's pixels that are not black, every other one looked at.
inline double litShare(const QImage &picture, const QRect &area)
{
    int lit = 0;
    int looked = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2, ++looked) {
            const QRgb pixel = picture.pixel(x, y);
            lit += std::max({ qRed(pixel), qGreen(pixel), qBlue(pixel) }) >= 40 ? 1 : 0;
        }
    return looked > 0 ? double(lit) / looked : 0;
}

// On a 16:10 screen a 4:3 picture leaves black left and right, a 16:9 one
// above and below.
inline bool showsFourByThree(const QImage &screen)
{
    return litShare(screen, QRect(0, 200, 100, 400)) < 0.01 && litShare(screen, QRect(200, 0, 880, 10)) > 0.5;
}

inline bool showsSixteenByNine(const QImage &screen)
{
    return litShare(screen, QRect(0, 0, screen.width(), 30)) < 0.01 && litShare(screen, QRect(0, 200, 100, 400)) > 0.5;
}

inline void keep(const QImage &picture, const QString &name)
{
    const QString directory = qEnvironmentVariable("TOVLANE_SCREENSHOTS");
    if (!directory.isEmpty())
        QVERIFY(picture.save(directory + '/' + name));
}

// Tovlane started on the test camera with a settings location of its own;
// for a first start, one without cameras, the test camera waiting to be typed
// in; or on the test's own cameras (setCameras), without the session's.
struct Session {
    enum class Cameras { demo, none, fromTest };

    std::optional<TestCamera> camera;
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess tovlane;

    explicit Session(Cameras cameras = Cameras::demo)
    {
        if (cameras != Cameras::fromTest)
            camera.emplace(QStringList{ "--width", "640", "--height", "360" });
        if (cameras == Cameras::demo) {
            const Camera demo{ QUuid::createUuid(), QStringLiteral("Demo camera"), camera->url, QString() };
            QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
            settings.setValue("cameras", encodeCameras({ demo }));
            settings.setValue("selectedCamera", uuidText(demo.id));
            settings.sync();
        }
        environment.insert("XDG_CONFIG_HOME", config.path());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        tovlane.setProcessEnvironment(environment);
        tovlane.setProcessChannelMode(QProcess::ForwardedChannels);
    }
    ~Session()
    {
        tovlane.terminate();
        tovlane.waitForFinished();
    }

    // Cameras in place of the demo camera, the one with the id selected.
    void setCameras(const QList<Camera> &cameras, const QUuid &selected)
    {
        QSettings settings(config.filePath("Tovlane/Tovlane.ini"), QSettings::IniFormat);
        settings.setValue("cameras", encodeCameras(cameras));
        settings.setValue("selectedCamera", uuidText(selected));
    }

    // The folder the app saves snapshots in, set as the desktop's Pictures
    // folder; empty when it could not be set.
    QString picturesFolder() const
    {
        const QString pictures = config.filePath("Pictures");
        QFile userDirs(config.filePath("user-dirs.dirs"));
        if (!userDirs.open(QIODevice::WriteOnly))
            return {};
        userDirs.write("XDG_PICTURES_DIR=\"" + pictures.toUtf8() + "\"\n");
        return pictures;
    }

    bool start(const QStringList &arguments = {})
    {
        tovlane.start(QStringLiteral(TOVLANE_APP), arguments);
        return (!camera || !camera->url.isEmpty()) && tovlane.waitForStarted();
    }
};

// Waits until the area shows a moving picture with the LIVE mark; gives the last picture.
inline std::optional<QImage> waitForLiveVideo(
    const QRect &area, const std::function<void()> &beforeEachLook = [] {})
{
    QImage before = grab(area);
    QImage after;
    const bool live = QTest::qWaitFor(
        [&] {
            beforeEachLook();
            after = grab(area);
            const bool moving = movingPixels(before, after) > 50 && showsLiveDot(after);
            before = after;
            return moving;
        },
        20000);
    return live ? std::optional(after) : std::nullopt;
}

// Moves the pointer a pixel to and fro: fullscreen shows its bar (and the LIVE
// mark) while the pointer moves, and a slow look may take longer than the bar stays.
inline std::function<void()> wigglePointer()
{
    return [step = 1]() mutable {
        xdotool({ "mousemove_relative", "--", QString::number(step), "0" });
        step = -step;
    };
}

// openbox on the test's X server while the object lives, so that closing a
// window is a real request through the window manager.
struct WindowManager {
    QProcess openbox;

    bool start()
    {
        openbox.start(QStringLiteral("openbox"), { "--sm-disable" });
        return openbox.waitForStarted()
            && QTest::qWaitFor(
                   [] {
                       QProcess probe;
                       probe.start(QStringLiteral("wmctrl"), { "-m" });
                       return probe.waitForFinished(5000) && probe.exitCode() == 0;
                   },
                   10000);
    }
    ~WindowManager()
    {
        openbox.terminate();
        openbox.waitForFinished();
    }
};

// Asks the window manager to close the window with exactly this title, as its close button does.
inline bool closeThroughWindowManager(const QString &title)
{
    QProcess wmctrl;
    wmctrl.start(QStringLiteral("wmctrl"), { "-F", "-c", title });
    return wmctrl.waitForFinished(5000) && wmctrl.exitCode() == 0;
}

// Starts Tovlane again in the session's environment; true when that start ended at once, successfully.
inline bool startAgain(const QProcessEnvironment &environment, const QStringList &arguments = {})
{
    QProcess secondStart;
    secondStart.setProcessEnvironment(environment);
    secondStart.start(QStringLiteral(TOVLANE_APP), arguments);
    return secondStart.waitForFinished(15000) && secondStart.exitStatus() == QProcess::NormalExit
        && secondStart.exitCode() == 0;
}
