#include "app/CameraStreamConfig.h"

#include "app/AppLog.h"
#include "model/CameraStore.h"

std::optional<StreamConfig> streamConfigFor(const CameraStore &store, const Camera &camera, const QString &url)
{
    const std::optional<Credentials> credentials = store.credentialsFor(camera, url);
    if (!credentials) {
        qCDebug(appLog, "stream: waits for the keyring to read the camera's password");
        return std::nullopt;
    }
    return StreamConfig{ url, credentials->username, credentials->password, store.trustedCertificate(camera.id) };
}
