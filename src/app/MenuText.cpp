#include "app/MenuText.h"

QString menuActionText(const QString &name, MenuKind kind)
{
    QString text = name;
    if (kind == MenuKind::widget)
        return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('_'), QStringLiteral("__"));
    // Qt makes the first "&" the mnemonic: a leading one takes that role, so
    // the name's own ampersands pass through as they are.
    if (text.contains(QLatin1Char('&')))
        text.prepend(QLatin1Char('&'));
    return text;
}
