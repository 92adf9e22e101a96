#include "app/AllCamerasWindow.h"

#include "app/GridWindowPlacement.h"
#include "app/ScreenUnderPointer.h"
#include "app/WindowArrangement.h"
#include "model/Settings.h"
#include "views/TileList.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {

const QUrl viewSource(QStringLiteral("qrc:/qt-project.org/imports/Tovlane/AllCamerasView.qml"));
const QString geometryKey = QStringLiteral("allCamerasGeometry");

std::optional<QRect> rectOf(const QVariant &value)
{
    const QRect rect = value.toRect();
    return value.canConvert<QRect>() && rect.isValid() ? std::optional(rect) : std::nullopt;
}

} // namespace

AllCamerasWindow::AllCamerasWindow(Settings &settings, TileList &tiles, QObject *actions, QWindow *parent)
    : QQuickView(parent), settings(settings), tiles(tiles)
{
    setTitle(QStringLiteral("All Cameras"));
    setColor(Qt::black);
    setResizeMode(SizeRootObjectToView);
    setMinimumSize(QSize(320, 180));
    setInitialProperties({ { QStringLiteral("tiles"), QVariant::fromValue<QObject *>(&tiles) },
                           { QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions) } });
    setSource(viewSource); // load errors are printed by the engine
}

AllCamerasWindow::~AllCamerasWindow()
{
    // Hidden while still whole: those told of visibleChanged may ask about it.
    hide();
}

void AllCamerasWindow::showAndRaise()
{
    const bool arranged = mayArrangeWindows();
    if (!isVisible()) {
        place();
        showNormal();
    } else if (arranged) {
        raise();
    }
    if (arranged)
        requestActivate();
}

bool AllCamerasWindow::isShown() const
{
    return isVisible() && visibility() != QWindow::Minimized;
}

void AllCamerasWindow::place()
{
    QScreen *screen = screenForPointer();
    if (!screen)
        return;
    QList<QRect> screens;
    for (const QScreen *each : QGuiApplication::screens())
        screens << each->availableGeometry();
    const QRect geometry = gridWindowGeometry(rectOf(settings.value(geometryKey)), screens, screen->availableGeometry(),
                                              gridShapeFor(tiles.rowCount()));
    // The compositor places windows on Wayland: only the size is ours there.
    if (mayArrangeWindows())
        setGeometry(geometry);
    else
        resize(geometry.size());
}

bool AllCamerasWindow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (handleKey(*static_cast<QKeyEvent *>(event)))
            return true;
        break;
    case QEvent::Close: // every way of closing ends here, the window manager's too
        keepGeometry();
        break;
    default:
        break;
    }
    return QQuickView::event(event);
}

// The window's keys come before the tiles' own (arrows, Enter).
bool AllCamerasWindow::handleKey(const QKeyEvent &key)
{
    if (key.isAutoRepeat())
        return false;
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_W && modifiers == Qt::ControlModifier) {
        close();
        return true;
    }
    if (key.key() == Qt::Key_F && modifiers == Qt::NoModifier) {
        toggleFullscreen();
        return true;
    }
    if (key.key() == Qt::Key_Escape && windowState() == Qt::WindowFullScreen) {
        toggleFullscreen();
        return true;
    }
    return false;
}

void AllCamerasWindow::toggleFullscreen()
{
    if (windowState() == Qt::WindowFullScreen) {
        showNormal();
        return;
    }
    keepGeometry();
    showFullScreen();
}

// Only the window's own size and place: a fullscreen grid leaves it as it was.
void AllCamerasWindow::keepGeometry()
{
    if (windowState() != Qt::WindowNoState || !isVisible())
        return;
    settings.setValue(geometryKey, mayArrangeWindows() ? geometry() : QRect(QPoint(), size()));
}
