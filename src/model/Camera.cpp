#include "model/Camera.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString urlKey = QStringLiteral("url");
const QString usernameKey = QStringLiteral("username");
const QString substreamKey = QStringLiteral("substream");
const QString onvifKey = QStringLiteral("onvif");
const QString notifyKey = QStringLiteral("notify");

bool isHyphenPosition(qsizetype index)
{
    return index == 8 || index == 13 || index == 18 || index == 23;
}

bool hasCanonicalShape(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (isHyphenPosition(i) ? c != u'-' : !hex)
            return false;
    }
    return true;
}

std::optional<QString> stringField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<Camera> decodeCamera(const QJsonValue &element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    const auto idText = stringField(object, idKey);
    const auto name = stringField(object, nameKey);
    const auto url = stringField(object, urlKey);
    const auto username = stringField(object, usernameKey);
    if (!idText || !name || !url || !username)
        return std::nullopt;
    const auto id = uuidFromText(*idText);
    if (!id)
        return std::nullopt;
    QJsonObject otherFields = object;
    for (const QString &key : { idKey, nameKey, urlKey, usernameKey, substreamKey, onvifKey, notifyKey })
        otherFields.remove(key);
    return Camera{ *id,
                   *name,
                   *url,
                   *username,
                   object.value(substreamKey).toString(),
                   object.value(onvifKey).toString(),
                   object.value(notifyKey).toBool(false),
                   otherFields };
}

QJsonObject encodeCamera(const Camera &camera)
{
    QJsonObject object = camera.otherFields;
    object.insert(idKey, uuidText(camera.id));
    object.insert(nameKey, camera.name);
    object.insert(urlKey, camera.url);
    object.insert(usernameKey, camera.username);
    if (!camera.substream.isEmpty())
        object.insert(substreamKey, camera.substream);
    if (!camera.onvif.isEmpty())
        object.insert(onvifKey, camera.onvif);
    if (camera.notify)
        object.insert(notifyKey, true);
    return object;
}

} // namespace

bool hasSubstream(const Camera &camera)
{
    return !camera.substream.trimmed().isEmpty();
}

bool notifiesOfMotion(const Camera &camera)
{
    return camera.notify && !camera.onvif.trimmed().isEmpty();
}

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString &text)
{
    if (!hasCanonicalShape(text))
        return std::nullopt;
    return QUuid::fromString(text);
}

QByteArray encodeCameras(const QList<Camera> &cameras)
{
    QJsonArray array;
    for (const Camera &camera : cameras)
        array.append(encodeCamera(camera));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<Camera>> decodeCameras(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Camera> cameras;
    for (const QJsonValue &element : document.array()) {
        const auto camera = decodeCamera(element);
        if (!camera)
            return std::nullopt;
        cameras.append(*camera);
    }
    return cameras;
}
