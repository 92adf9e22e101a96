#pragma once

#include <QByteArray>
#include <QJsonObject>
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
    // A smaller stream of the same camera, with the same credentials; empty for none.
    QString substream = {};
    // The camera's ONVIF device, "host" or "host:port"; empty for none.
    QString onvif = {};
    // Desktop notifications of the motion the camera reports over ONVIF.
    bool notify = false;
    // Fields this version does not know, written back as they were read, so
    // that a list shared with a newer version loses nothing.
    QJsonObject otherFields = {};

    friend bool operator==(const Camera &, const Camera &) = default;
};

// Whether the camera names a sub-stream to play.
bool hasSubstream(const Camera &camera);
// Whether the camera's motion is to be told: notify on, and an ONVIF device to ask.
bool notifiesOfMotion(const Camera &camera);

// Canonical UUID text: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
QString uuidText(const QUuid &id);
// Accepts the 8-4-4-4-12 form only (any case, no braces); absent otherwise.
std::optional<QUuid> uuidFromText(const QString &text);

// The camera list as stored: a UTF-8 JSON array of objects with the keys
// "id", "name", "url" and "username", "substream" and "onvif" where there is
// one, "notify" when true, and whatever else the list held.
QByteArray encodeCameras(const QList<Camera> &cameras);
// Absent when the bytes are not such an array or any element lacks a key,
// has a value of the wrong type or a malformed id. A "substream" or "onvif"
// that is not text counts as none, a "notify" that is not a Boolean as false.
std::optional<QList<Camera>> decodeCameras(const QByteArray &json);
