#include "app/PopoverWindow.h"

#include "app/AppLog.h"
#include "app/KeyboardFocus.h"
#include "app/PopoverPlacement.h"
#include "app/WindowArrangement.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>

#include <chrono>

namespace {

// A click on the tray icon reaches us this long after the focus moved to the panel.
constexpr qint64 focusLossClickMs = 300;

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PopoverWindow::PopoverWindow(Style style, const QUrl &source, const QVariantMap &initialProperties, QWindow *parent)
    : QQuickView(parent), style(style)
{
    if (style == Style::popover)
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setTitle(QStringLiteral("Tovlane"));
    setColor(Qt::transparent);
    setResizeMode(SizeRootObjectToView);
    setInitialProperties(initialProperties);
    setSource(source); // load errors are printed by the engine

    if (QQuickItem *root = rootObject()) {
        connect(root, &QQuickItem::implicitWidthChanged, this, &PopoverWindow::fitToContent);
        connect(root, &QQuickItem::implicitHeightChanged, this, &PopoverWindow::fitToContent);
        fitToContent();
    }
    if (style == Style::popover)
        connect(this, &QWindow::activeChanged, this, &PopoverWindow::closeOnFocusLoss);
    // Runs on the render thread: how long the user waited for the popover, and
    // the end of a preparation, which hides the window on the GUI thread.
    connect(
        this, &QQuickWindow::frameSwapped, this,
        [this] {
            if (const qint64 askedAt = askedAtNs.exchange(0))
                qCInfo(appLog, "popover: first frame %lld ms after it was asked for",
                       (steadyNowNs() - askedAt) / 1'000'000);
            if (preparing)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!preparing)
                            return;
                        endPreparation();
                        qCInfo(appLog, "popover: prepared ahead of the first click");
                    },
                    Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

PopoverWindow::~PopoverWindow()
{
    // Hidden while still whole: those told of visibleChanged may ask isShown().
    hide();
}

void PopoverWindow::prepare()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (style != Style::popover || isVisible() || !screen || !mayArrangeWindows())
        return;
    preparing = true;
    // Not placed, raised or focused by the window manager, and above and to
    // the left of every screen: X11 renders it there without showing it.
    setFlag(Qt::X11BypassWindowManagerHint);
    setPosition(screen->virtualGeometry().topLeft() - QPoint(width(), height()) - QPoint(64, 64));
    show();
}

bool PopoverWindow::isShown() const
{
    return isVisible() && !preparing;
}

void PopoverWindow::endPreparation()
{
    if (!preparing)
        return;
    hide();
    setFlag(Qt::X11BypassWindowManagerHint, false);
    preparing = false;
}

void PopoverWindow::showAt(const QRect &anchor)
{
    endPreparation();
    if (!isVisible())
        askedAtNs = steadyNowNs();
    lastAnchor = anchor;
    const bool arranged = mayArrangeWindows();
    if (style == Style::popover && arranged)
        setPosition(popoverPosition(anchor, size(), availableArea(anchor)));
    else if (style == Style::window)
        setWindowStates(windowStates() & ~Qt::WindowMinimized); // brought back from the dock too
    // A window being shown comes up in front; one already open may be behind others.
    if (!isVisible())
        show();
    else if (arranged)
        raise();
    if (arranged)
        requestActivate();
}

void PopoverWindow::toggleAt(const QRect &anchor)
{
    if (isShown())
        hide();
    else if (!closedByFocusLoss.isValid() || closedByFocusLoss.elapsed() > focusLossClickMs)
        showAt(anchor);
}

void PopoverWindow::dismiss()
{
    endPreparation();
    if (style == Style::popover)
        hide();
}

void PopoverWindow::fitToContent()
{
    const QQuickItem *root = rootObject();
    const QSize content(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
    if (content.isEmpty() || content == size())
        return;
    resize(content);
    // A popover whose content changes size stays at its icon and on screen.
    if (style == Style::popover && isShown() && mayArrangeWindows())
        setPosition(popoverPosition(lastAnchor, content, availableArea(lastAnchor)));
}

void PopoverWindow::closeOnFocusLoss()
{
    if (isActive() || !isShown())
        return;
    if (holdsX11KeyboardFocus(*this)) {
        qCDebug(appLog, "popover: told the focus left, but the X server still gives it the keyboard: stays open");
        return;
    }
    closedByFocusLoss.start();
    hide();
}

QRect PopoverWindow::availableArea(const QRect &anchor) const
{
    QScreen *screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
