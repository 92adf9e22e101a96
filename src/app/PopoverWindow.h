#pragma once

#include <atomic>

#include <QElapsedTimer>
#include <QQuickView>
#include <QVariantMap>

// Hosts the popover content in a Qt Quick window sized to the content's
// implicit size. As a popover it is frameless, stays on top, opens at an
// anchor inside the screen's available area and closes when it loses focus;
// as a plain window (desktops without a tray) it is an ordinary window.
class PopoverWindow : public QQuickView {
    Q_OBJECT

public:
    enum class Style { popover, window };

    PopoverWindow(Style style, const QUrl &source, const QVariantMap &initialProperties, QWindow *parent = nullptr);
    ~PopoverWindow() override;

    // Shows the window at the anchor (ignored for a plain window) and gives it focus.
    void showAt(const QRect &anchor);
    // Closes an open window, otherwise shows it at the anchor. A click on the
    // tray icon that just took the focus away (and so closed it) does not
    // reopen it.
    void toggleAt(const QRect &anchor);
    // Closes a popover; a plain window is the application's main window and stays.
    void dismiss();
    // Renders a hidden popover once where nobody sees it, then hides it again,
    // so that the first showAt() finds its graphics context, shaders and
    // textures made and only has to map the window. Only on platforms where
    // Tovlane places its own windows (X11): elsewhere nothing happens.
    void prepare();
    // Open for the user: visible, and not just being prepared.
    bool isShown() const;

private:
    void fitToContent();
    void closeOnFocusLoss();
    void endPreparation();
    QRect availableArea(const QRect &anchor) const;

    Style style;
    QRect lastAnchor;
    QElapsedTimer closedByFocusLoss;
    // When the popover was last asked for (steady clock, ns; 0 once its first
    // frame is out). Read on the render thread, hence atomic.
    std::atomic<qint64> askedAtNs = 0;
    // Mapped off every screen, outside the window manager's care, until its
    // first frame is out. Read on the render thread too.
    std::atomic<bool> preparing = false;
};
