#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// One configured camera. Its password is not part of the record: it lives in the
// password storage under the camera's id.
struct Camera {
    QUuid id;
    QString name;
    QString url; // as typed; the stream controller trims it
    QString username; // may be empty

    friend bool operator==(const Camera &, const Camera &) = default;
};

// Canonical UUID text: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
QString uuidText(const QUuid &id);
// Accepts the 8-4-4-4-12 form only (any case, no braces); absent otherwise.
std::optional<QUuid> uuidFromText(const QString &text);

// The camera list as stored: a UTF-8 JSON array of objects with the keys
// "id", "name", "url" and "username".
QByteArray encodeCameras(const QList<Camera> &cameras);
// Absent when the bytes are not such an array or any element lacks a key,
// has a value of the wrong type or a malformed id.
std::optional<QList<Camera>> decodeCameras(const QByteArray &json);
