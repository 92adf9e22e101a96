#include "probe/ProbeReport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

QString textValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        QStringList entries;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.append(it.key() + QLatin1Char(':') + it.value().toString());
        return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    const QString text = value.toString();
    if (value.typeId() != QMetaType::QString)
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\\\"")) + QLatin1Char('"');
}

} // namespace

ProbeReport::ProbeReport(bool json) : json(json)
{
    clock.start();
}

void ProbeReport::event(const QString &name, const Fields &fields)
{
    const qint64 ms = clock.elapsed();
    QString line;
    if (json) {
        QJsonObject object{ { QStringLiteral("t_ms"), ms }, { QStringLiteral("event"), name } };
        for (const auto &[key, value] : fields)
            object.insert(key, QJsonValue::fromVariant(value));
        line = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    } else {
        line = QString::number(ms).rightJustified(6) + QLatin1Char(' ') + name;
        for (const auto &[key, value] : fields)
            line += QLatin1Char(' ') + key + QLatin1Char('=') + textValue(value);
    }
    write(line + QLatin1Char('\n'));
}

void ProbeReport::textList(const QString &title, const QStringList &items)
{
    if (json || items.isEmpty())
        return;
    QString text = title + QLatin1Char('\n');
    for (const QString &item : items)
        text += QStringLiteral("  - ") + item + QLatin1Char('\n');
    write(text);
}

void ProbeReport::printFailure(const QString &message)
{
    const QByteArray line = message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void ProbeReport::write(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
