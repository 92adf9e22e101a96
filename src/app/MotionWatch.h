#pragma once

#include "base/RetryTimer.h"
#include "onvif/OnvifEventSubscription.h"

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>

struct Camera;
class CameraStore;
class SleepWatcher;

// Follows the ONVIF motion events of every camera whose record asks for them
// ("notify" on and an ONVIF address): one pull-point subscription each, made,
// made anew and ended (Unsubscribe) as the camera list, the passwords and
// sleep say, 400 ms after a burst of changes. No events traffic at all for any
// other camera. Each start of motion (or of a person or vehicle) is announced
// with the camera's name and, while one of its streams shows a live picture,
// that picture. A subscription's failures retry on its own schedule and touch
// no stream. GUI thread only.
class MotionWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int debounceMs = 400;

    using SubscriptionFactory = std::function<std::unique_ptr<OnvifEventSubscription>()>;
    // The camera's live picture now, if one of its streams has one.
    using PictureSource = std::function<std::optional<QImage>(const QUuid &)>;

    MotionWatch(
        CameraStore &store, PictureSource picture,
        SubscriptionFactory makeSubscription =
            [] { return std::make_unique<OnvifEventSubscription>(OnvifEventSubscription::Options()); },
        std::unique_ptr<RetryTimer> debounce = std::make_unique<QtRetryTimer>(), QObject *parent = nullptr);
    ~MotionWatch() override;

    // Follows the store as it is now, at once.
    void update();
    // Quitting: every subscription is ended; allStopped() once the cameras
    // had their Unsubscribe (or its time limit passed). True when none was left.
    bool stopForGood();
    void followSleep(const SleepWatcher &watcher);
    // The cameras followed now.
    QList<QUuid> followed() const;

signals:
    void motionStarted(const QUuid &camera, const QString &cameraName, const std::optional<QImage> &picture);
    void allStopped();

private:
    // What a subscription was started with: a change starts it afresh.
    struct Target {
        QUrl deviceService;
        QString username;
        QString password;

        bool operator==(const Target &) const = default;
    };
    struct Followed {
        Target target;
        QString name;
        std::unique_ptr<OnvifEventSubscription> subscription;
    };

    std::optional<Target> targetFor(const Camera &camera) const;
    void follow(const Camera &camera, const Target &target);
    void end(std::unique_ptr<OnvifEventSubscription> subscription);
    void scheduleUpdate();
    void sleep();
    void wake();

    CameraStore &store;
    PictureSource picture;
    SubscriptionFactory makeSubscription;
    std::unique_ptr<RetryTimer> debounce;
    std::map<QUuid, Followed> cameras;
    // Unsubscribing: kept until they say stopped().
    std::vector<std::unique_ptr<OnvifEventSubscription>> ending;
    bool asleep = false;
    bool stopped = false;
};
