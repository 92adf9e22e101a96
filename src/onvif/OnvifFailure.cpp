#include "onvif/OnvifFailure.h"

QString OnvifFailure::text() const
{
    switch (kind) {
    case Kind::credentialsRefused:
        return QStringLiteral("The camera refused the user name or password.");
    case Kind::noAnswer:
        return QStringLiteral("No ONVIF answer from %1. Type the camera's RTSP URL instead.").arg(host);
    case Kind::noVideoStream:
        return QStringLiteral("The camera answered, but offers no video stream.");
    }
    Q_UNREACHABLE();
}
