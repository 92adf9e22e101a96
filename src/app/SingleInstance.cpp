#include "app/SingleInstance.h"

#include <QDBusMessage>

const QString SingleInstance::serviceName = QStringLiteral("org.tovlane.Tovlane");
const QString SingleInstance::objectPath = QStringLiteral("/org/tovlane/Tovlane");

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent) : QObject(parent), bus(std::move(bus))
{
}

SingleInstance::Claim SingleInstance::claim(Ask ask)
{
    if (!bus.isConnected())
        return Claim::unchecked;
    // The object is there before the name, so a caller never finds the name without it.
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(serviceName))
        return Claim::owned;
    bus.unregisterObject(objectPath);
    if (askOwner(ask))
        return Claim::otherShown;
    // The name is held but nobody answers: better a second instance than none.
    return Claim::unchecked;
}

void SingleInstance::Show()
{
    emit showRequested();
}

void SingleInstance::ShowAllCameras()
{
    emit allCamerasRequested();
}

bool SingleInstance::askOwner(Ask ask)
{
    const QString method = ask == Ask::allCameras ? QStringLiteral("ShowAllCameras") : QStringLiteral("Show");
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, method);
    // Events keep flowing while waiting, so an owner on this very thread can answer too.
    return bus.call(call, QDBus::BlockWithGui, 5000).type() == QDBusMessage::ReplyMessage;
}
