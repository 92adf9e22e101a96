#include "model/CameraFinder.h"

#include "model/CameraStore.h"
#include "onvif/DeviceAddress.h"

namespace {

// What the user would type to reach the device: its host, with the port when
// not 80. The list shows it and the add form takes it.
QString addressText(const QUrl &deviceService)
{
    const QString host = deviceService.host().contains(QLatin1Char(':'))
        ? QLatin1Char('[') + deviceService.host() + QLatin1Char(']')
        : deviceService.host();
    const int port = deviceService.port(80);
    return port == 80 ? host : host + QLatin1Char(':') + QString::number(port);
}

QString cameraName(const OnvifDevice &device, const QString &foundName)
{
    for (const QString &name : { device.name, foundName, device.hardware }) {
        if (!name.isEmpty())
            return name;
    }
    return device.deviceService.host();
}

} // namespace

CameraFinder::CameraFinder(CameraStore &store, Options options, QObject *parent)
    : QObject(parent), store(store), discovery(options.discovery), client(options.client)
{
    connect(&discovery, &CameraDiscovery::deviceFound, this, &CameraFinder::showFound);
    connect(&discovery, &CameraDiscovery::finished, this, &CameraFinder::searchingChanged);
    connect(&store, &CameraStore::camerasChanged, this, &CameraFinder::showFound);
    connect(&client, &OnvifClient::answered, this, &CameraFinder::onAnswered);
    connect(&client, &OnvifClient::failed, this, [this](const OnvifFailure &failure) {
        askedPassword.clear();
        setFailureText(failure.text());
        setAdding(false);
    });
}

bool CameraFinder::searching() const
{
    return discovery.isRunning();
}

FoundCameraList *CameraFinder::foundCameras()
{
    return &foundList;
}

QString CameraFinder::searchResultText() const
{
    if (!searched || discovery.isRunning() || !discovery.devices().isEmpty())
        return {};
    return QStringLiteral("No cameras answered. Type the camera's address instead.");
}

bool CameraFinder::adding() const
{
    return isAdding;
}

QString CameraFinder::failureText() const
{
    return failure;
}

void CameraFinder::findCameras()
{
    searched = true;
    discovery.start();
    showFound();
    emit searchingChanged();
}

void CameraFinder::addCamera(const QString &address, const QString &username, const QString &password)
{
    const std::optional<QUrl> service = serviceFor(address);
    if (!service) {
        setFailureText(QStringLiteral("Type the camera's address as a host name or IP address, with :port if "
                                      "it is not 80."));
        return;
    }
    setFailureText(QString());
    askedUsername = username;
    askedPassword = password;
    setAdding(true);
    client.ask(*service, username, password);
}

void CameraFinder::cancelAdding()
{
    client.cancel();
    askedPassword.clear();
    setAdding(false);
}

std::optional<QUrl> CameraFinder::serviceFor(const QString &address) const
{
    // A found camera is asked where it said its service is, path included.
    for (const DiscoveredDevice &device : discovery.devices()) {
        if (addressText(device.deviceService) == address.trimmed())
            return device.deviceService;
    }
    return DeviceAddress::deviceService(address);
}

bool CameraFinder::isKnown(const DiscoveredDevice &device) const
{
    for (const Camera &camera : store.cameras()) {
        if (QUrl(camera.url.trimmed()).host().compare(device.host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void CameraFinder::showFound()
{
    QList<FoundCamera> cameras;
    for (const DiscoveredDevice &device : discovery.devices())
        cameras.append({ .name = device.name,
                         .hardware = device.hardware,
                         .host = device.host,
                         .address = addressText(device.deviceService),
                         .known = isKnown(device) });
    foundList.update(cameras);
}

void CameraFinder::onAnswered(const OnvifDevice &device)
{
    QString foundName;
    for (const DiscoveredDevice &found : discovery.devices()) {
        if (found.deviceService == device.deviceService)
            foundName = found.name;
    }
    // The client keeps credentials out of the URLs: the password goes to the password storage.
    const Camera camera{ .id = QUuid::createUuid(),
                         .name = cameraName(device, foundName),
                         .url = device.streamURL(),
                         .username = askedUsername,
                         .substream = device.substreamURL(),
                         .onvif = addressText(device.deviceService) };
    // The password is there before the camera is, so the first connection has it.
    store.setPassword(askedPassword, camera.id);
    askedPassword.clear();
    store.setCameras(store.cameras() + QList<Camera>{ camera });
    store.setSelectedID(camera.id);
    setAdding(false);
    emit cameraAdded(uuidText(camera.id));
}

void CameraFinder::setFailureText(const QString &text)
{
    if (failure == text)
        return;
    failure = text;
    emit failureTextChanged();
}

void CameraFinder::setAdding(bool adding)
{
    if (isAdding == adding)
        return;
    isAdding = adding;
    emit addingChanged();
}
