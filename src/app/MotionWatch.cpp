#include "app/MotionWatch.h"

#include "app/SleepWatcher.h"
#include "model/CameraStore.h"
#include "onvif/DeviceAddress.h"
#include "onvif/OnvifLog.h"

MotionWatch::MotionWatch(CameraStore &store, PictureSource picture, SubscriptionFactory makeSubscription,
                         std::unique_ptr<RetryTimer> debounce, QObject *parent)
    : QObject(parent), store(store), picture(std::move(picture)), makeSubscription(std::move(makeSubscription)),
      debounce(std::move(debounce))
{
    connect(&store, &CameraStore::camerasChanged, this, &MotionWatch::scheduleUpdate);
    connect(&store, &CameraStore::passwordRevisionChanged, this, &MotionWatch::scheduleUpdate);
    connect(&store, &CameraStore::passwordRead, this, &MotionWatch::scheduleUpdate);
    connect(&store, &CameraStore::credentialsReleased, this, &MotionWatch::scheduleUpdate);
}

MotionWatch::~MotionWatch() = default;

void MotionWatch::update()
{
    debounce->cancel();
    if (stopped || asleep)
        return;
    std::map<QUuid, Followed> kept;
    for (const Camera &camera : store.cameras()) {
        const std::optional<Target> target = notifiesOfMotion(camera) ? targetFor(camera) : std::nullopt;
        const auto found = cameras.find(camera.id);
        if (!target || found == cameras.end() || found->second.target != *target)
            continue;
        found->second.name = camera.name;
        kept.insert(cameras.extract(found));
    }
    // Switched off, removed, or to be asked anew.
    for (auto &[id, followed] : cameras)
        end(std::move(followed.subscription));
    cameras = std::move(kept);
    for (const Camera &camera : store.cameras()) {
        const std::optional<Target> target = notifiesOfMotion(camera) ? targetFor(camera) : std::nullopt;
        if (target && !cameras.contains(camera.id))
            follow(camera, *target);
    }
}

// Absent while its password is still being read, or the address is no address.
std::optional<MotionWatch::Target> MotionWatch::targetFor(const Camera &camera) const
{
    const std::optional<QUrl> service = DeviceAddress::deviceService(camera.onvif.trimmed());
    const std::optional<Credentials> credentials = store.credentialsFor(camera);
    if (!service || !credentials)
        return std::nullopt;
    return Target{ *service, credentials->username, credentials->password };
}

void MotionWatch::follow(const Camera &camera, const Target &target)
{
    Followed &followed = cameras[camera.id];
    followed.target = target;
    followed.name = camera.name;
    followed.subscription = makeSubscription();
    OnvifEventSubscription &subscription = *followed.subscription;
    const QUuid id = camera.id;
    connect(&subscription, &OnvifEventSubscription::motionStarted, this, [this, id] {
        const auto found = cameras.find(id);
        if (found != cameras.end())
            emit motionStarted(id, found->second.name, picture(id));
    });
    connect(&subscription, &OnvifEventSubscription::failed, this, [name = camera.name](const QString &reason) {
        qCInfo(onvifLog, "events of %s: %s", qUtf8Printable(name), qUtf8Printable(reason));
    });
    subscription.start(target.deviceService, target.username, target.password);
}

// The subscription goes once its Unsubscribe is over; it may say so at once.
void MotionWatch::end(std::unique_ptr<OnvifEventSubscription> subscription)
{
    OnvifEventSubscription *ended = subscription.get();
    ending.push_back(std::move(subscription));
    connect(ended, &OnvifEventSubscription::stopped, this, [this, ended] {
        QMetaObject::invokeMethod(
            this,
            [this, ended] {
                std::erase_if(ending, [ended](const auto &each) { return each.get() == ended; });
                if (stopped && ending.empty())
                    emit allStopped();
            },
            Qt::QueuedConnection);
    });
    ended->stop();
}

bool MotionWatch::stopForGood()
{
    stopped = true;
    debounce->cancel();
    for (auto &[id, followed] : cameras)
        end(std::move(followed.subscription));
    cameras.clear();
    return ending.empty();
}

void MotionWatch::followSleep(const SleepWatcher &watcher)
{
    connect(&watcher, &SleepWatcher::willSleep, this, &MotionWatch::sleep);
    connect(&watcher, &SleepWatcher::didWake, this, &MotionWatch::wake);
}

QList<QUuid> MotionWatch::followed() const
{
    QList<QUuid> ids;
    for (const auto &[id, followed] : cameras)
        ids.append(id);
    return ids;
}

// The camera may forget the subscription over the sleep: made anew at the wake.
void MotionWatch::sleep()
{
    asleep = true;
    debounce->cancel();
    for (auto &[id, followed] : cameras)
        end(std::move(followed.subscription));
    cameras.clear();
}

void MotionWatch::wake()
{
    asleep = false;
    update();
}

void MotionWatch::scheduleUpdate()
{
    if (!stopped)
        debounce->start(debounceMs, [this] { update(); });
}
