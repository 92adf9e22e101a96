#pragma once

#include <QDBusConnection>
#include <QObject>

// Keeps Tovlane to one instance per session: the first start owns the bus
// name "org.tovlane.Tovlane"; a later start calls Show on it and leaves.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tovlane.Tovlane")

public:
    enum class Claim {
        owned, // this is the running instance
        otherShown, // another instance runs and was asked to show itself
        unchecked, // no session bus, or an owner that does not answer
    };

    static const QString serviceName;
    static const QString objectPath;

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    Claim claim();

public slots:
    Q_SCRIPTABLE void Show();

signals:
    void showRequested();

private:
    bool askOwnerToShow();

    QDBusConnection bus;
};
