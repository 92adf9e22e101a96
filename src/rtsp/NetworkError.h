#pragma once

#include <QAbstractSocket>
#include <QString>

// Why a TLS connection could not be set up.
enum class TlsFailure {
    none,
    notOffered, // the camera answered the handshake with something else than TLS
    handshake,
    certificateUntrusted,
    certificateChanged,
    certificateExpired,
    certificateInvalid,
};

// Why an HTTP tunnel's GET was not answered with a stream.
enum class TunnelFailure {
    none,
    notHTTP, // the answer was no HTTP
    answerTooLong,
    refused, // answered with another status than 200: httpStatus
    closed, // closed before its head ended
};

// A network error as values: what the socket reported, what TLS or the HTTP
// tunnel refused. Decisions and the user's sentence are made from the values;
// systemText is the system's own words, for the log only.
struct NetworkError {
    QAbstractSocket::SocketError socket = QAbstractSocket::UnknownSocketError;
    TlsFailure tls = TlsFailure::none;
    // The SHA-256 text of the certificate the camera showed, when one was refused.
    QString certificateFingerprint;
    // Why a certificate cannot be used at all (TlsFailure::certificateInvalid), in our words.
    QString certificateReason;
    TunnelFailure tunnel = TunnelFailure::none;
    int httpStatus = 0; // with TunnelFailure::refused
    QString systemText;

    static NetworkError ofSocket(QAbstractSocket::SocketError socket, const QString &systemText = {})
    {
        NetworkError error;
        error.socket = socket;
        error.systemText = systemText;
        return error;
    }
    bool operator==(const NetworkError &) const = default;
};

// The words the user reads for an error, after "Can't reach host:port — " or alone.
QString networkErrorText(const NetworkError &error);
// What the log line says: the words, the value and the system's text.
QString networkErrorLogText(const NetworkError &error);
