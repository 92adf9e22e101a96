#pragma once

#include <QDBusConnection>
#include <QObject>

// Keeps Tovlane to one instance per session: the first start owns the bus
// name "org.tovlane.Tovlane"; a later start calls Show (or ShowAllCameras)
// on it and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tovlane.Tovlane")

public:
    enum class Claim {
        owned, // this is the running instance
        otherShown, // another instance runs and was asked to show itself or all cameras
        unchecked, // no session bus, or an owner that does not answer
    };

    // What a later start asks the running instance for.
    enum class Ask { show, allCameras };

    static const QString serviceName;
    static const QString objectPath;

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    Claim claim(Ask ask = Ask::show);

public slots:
    Q_SCRIPTABLE void Show();
    Q_SCRIPTABLE void ShowAllCameras();

signals:
    void showRequested();
    void allCamerasRequested();

private:
    bool askOwner(Ask ask);

    QDBusConnection bus;
};
