#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

struct RTSPHeader {
    QString name; // in the case the camera sent
    QString value;
    bool operator==(const RTSPHeader &) const = default;
};

// A parsed RTSP response. Header lookups ignore letter case.
struct RTSPResponse {
    int status = 0; // 0 when the status line carries no readable code
    QString reason;
    QList<RTSPHeader> headers;
    QByteArray body;

    std::optional<QString> header(const QString &name) const;
    QStringList allHeaders(const QString &name) const;
};
