#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

using HeaderList = QList<std::pair<QString, QString>>;

// The bytes of one request: request line, CSeq, User-Agent, then Authorization
// and Session when known, then the method's own headers, and an empty line.
QByteArray requestText(const QString &method, const QString &url, int cseq, const std::optional<QString> &authorization,
                       const std::optional<QString> &session, const HeaderList &headers);
