/*
 * Builds the errors that carry data and turns each kind into the sentence shown to the user. The
 * kinds share m_text, which holds a message, a reason phrase, an encoding name or a fingerprint
 * depending on the kind, so it means nothing without looking at m_kind first.
 */
#include "rtsp/RTSPError.h"

RTSPError RTSPError::connection(const QString &message)
{
    RTSPError error(Kind::connection);
    error.m_text = message;
    return error;
}

RTSPError RTSPError::status(int code, const QString &reason, const QString &method)
{
    RTSPError error(Kind::status);
    error.m_code = code;
    error.m_text = reason;
    error.m_method = method;
    return error;
}

RTSPError RTSPError::unsupportedCodec(const QString &name)
{
    RTSPError error(Kind::unsupportedCodec);
    error.m_text = name;
    return error;
}

// The fingerprint stays out of errorDescription(); a caller that wants to show it takes it from
// text().
RTSPError RTSPError::certificate(Kind kind, const QString &fingerprint)
{
    RTSPError error(kind);
    error.m_text = fingerprint;
    return error;
}

QString RTSPError::errorDescription() const
{
    switch (m_kind) {
    case Kind::connection:
        return m_text;
    case Kind::status:
        // A DESCRIBE answered with 404 and "Not Found" reads "Camera answered DESCRIBE with 404
        // Not Found".
        return QStringLiteral("Camera answered ") + m_method + QStringLiteral(" with ") + QString::number(m_code)
            + QLatin1Char(' ') + m_text;
    case Kind::unsupportedCodec:
        return QStringLiteral("Unsupported video codec: ") + (m_text.isEmpty() ? QStringLiteral("unknown") : m_text)
            + QStringLiteral(" (H.264 and H.265 are supported)");
    case Kind::invalidURL:
        return QStringLiteral("Invalid RTSP URL. Expected rtsp://host[:port]/path");
    case Kind::unauthorized:
        return QStringLiteral("Wrong username or password");
    case Kind::noVideoTrack:
        return QStringLiteral("The stream has no video track");
    case Kind::timeout:
        return QStringLiteral("The camera stopped responding");
    case Kind::closedByCamera:
        return QStringLiteral("The camera closed the connection");
    case Kind::localNetworkDenied:
        return QStringLiteral("The system is blocking Tovlane from your local network. "
                              "Check the firewall or sandbox settings.");
    case Kind::certificateUntrusted:
        return QStringLiteral("This camera's certificate is not from a trusted authority.");
    case Kind::certificateChanged:
        return QStringLiteral("The camera's certificate has changed since you trusted it.");
    case Kind::certificateExpired:
        return QStringLiteral("The camera's certificate has expired.");
    }
    // The switch has a case for every kind and no default, so a compiler can warn about a new kind
    // without a sentence. Getting here would be undefined behaviour.
    Q_UNREACHABLE();
}
