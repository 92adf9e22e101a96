#include "onvif/OnvifScopes.h"

#include <QUrl>

namespace {

// The decoded rest of a scope below the prefix, as one value: "Front%20Door"
// is "Front Door", and a further "/" stays part of it.
std::optional<QString> scopeValue(const QString &scope, QLatin1String prefix)
{
    if (!scope.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QString value = QUrl::fromPercentEncoding(scope.sliced(prefix.size()).toUtf8()).simplified();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

OnvifScopes OnvifScopes::read(const QStringList &scopes)
{
    static const QLatin1String namePrefix("onvif://www.onvif.org/name/");
    static const QLatin1String hardwarePrefix("onvif://www.onvif.org/hardware/");
    OnvifScopes read;
    for (const QString &scope : scopes) {
        if (read.name.isEmpty())
            read.name = scopeValue(scope, namePrefix).value_or(QString());
        if (read.hardware.isEmpty())
            read.hardware = scopeValue(scope, hardwarePrefix).value_or(QString());
    }
    return read;
}
