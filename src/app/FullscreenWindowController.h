#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPropertyAnimation>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QQuickView;
class QQuickWindow;
class ShownStream;

// Runs the fullscreen window: one camera's live picture on the whole screen
// under the pointer, frameless, black and above other windows. Escape, F and
// Ctrl+W close it (the window takes those keys before its content does), and
// so do the view's double-click and exit button. The log says how long after
// opening the main stream's picture was shown ("fullscreen: main stream shown
// N ms after opening").
class FullscreenWindowController : public QObject {
    Q_OBJECT

public:
    // Shows what `shown` chooses; its preferred stream is the main stream.
    FullscreenWindowController(ShownStream &shown, const QString &title, QObject *parent = nullptr);
    ~FullscreenWindowController() override;

    // Shows the window, fading it in, and gives it the keyboard.
    void present();
    QQuickWindow *window() const;

    // Called once, when the window closes, however it closes. The key or click
    // that closed it may still be under way: release the controller with
    // deleteLater(), not delete.
    std::function<void()> onClose;

public slots:
    // Closes the window, which reaches onClose as any other way of closing does.
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowWillClose();
    void noteMainStreamShown();

    ShownStream &shown;
    std::unique_ptr<QQuickView> view;
    QPropertyAnimation fadeIn;
    QElapsedTimer sincePresented;
    QMetaObject::Connection waitingForMainStream;
};
