#pragma once

#include <QString>

// Every way a streaming attempt can end badly. description() is the sentence the
// user reads.
class RTSPError {
public:
    enum class Kind {
        connection,
        status,
        unsupportedCodec,
        invalidURL,
        unauthorized,
        noVideoTrack,
        timeout,
        closedByCamera,
        localNetworkDenied,
        // TLS: the certificate could be trusted, but only with the user's consent.
        certificateUntrusted,
        certificateChanged,
        certificateExpired,
    };

    static RTSPError connection(const QString &message);
    static RTSPError status(int code, const QString &reason, const QString &method);
    static RTSPError unsupportedCodec(const QString &name);
    static RTSPError invalidURL() { return RTSPError(Kind::invalidURL); }
    static RTSPError unauthorized() { return RTSPError(Kind::unauthorized); }
    static RTSPError noVideoTrack() { return RTSPError(Kind::noVideoTrack); }
    static RTSPError timeout() { return RTSPError(Kind::timeout); }
    static RTSPError closedByCamera() { return RTSPError(Kind::closedByCamera); }
    static RTSPError localNetworkDenied() { return RTSPError(Kind::localNetworkDenied); }
    // `kind` is one of the certificate kinds; the fingerprint is the SHA-256
    // text of the certificate the camera showed.
    static RTSPError certificate(Kind kind, const QString &fingerprint);

    Kind kind() const { return m_kind; }
    // The connection message, the encoding name or the certificate's fingerprint, as carried.
    QString text() const { return m_text; }
    bool isAboutCertificate() const
    {
        return m_kind == Kind::certificateUntrusted || m_kind == Kind::certificateChanged
            || m_kind == Kind::certificateExpired;
    }
    int statusCode() const { return m_code; }
    QString method() const { return m_method; }

    QString errorDescription() const;

    bool operator==(const RTSPError &) const = default;

private:
    explicit RTSPError(Kind kind) : m_kind(kind) { }

    Kind m_kind;
    QString m_text;
    int m_code = 0;
    QString m_method;
};
