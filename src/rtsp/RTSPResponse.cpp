/*
 * Searches the headers in the order they are stored: header() stops at the first match, while
 * allHeaders() collects repeated ones and returns an empty list for none.
 */
#include "rtsp/RTSPResponse.h"

std::optional<QString> RTSPResponse::header(const QString &name) const
{
    for (const RTSPHeader &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    }
    return std::nullopt;
}

QStringList RTSPResponse::allHeaders(const QString &name) const
{
    QStringList values;
    for (const RTSPHeader &h : headers) {
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.value);
    }
    return values;
}
