#pragma once

#include "model/CameraStore.h"

#include <QStringView>

// The editor's setter of a camera's text field, for tables that name the field
// by its role: "name", "url", "substream", "username" or "onvif".
using CameraTextSetter = void (CameraStore::*)(const QString &id, const QString &text);

inline CameraTextSetter cameraTextSetter(QStringView field)
{
    if (field == u"name")
        return &CameraStore::setCameraName;
    if (field == u"url")
        return &CameraStore::setCameraURL;
    if (field == u"substream")
        return &CameraStore::setCameraSubstream;
    if (field == u"username")
        return &CameraStore::setCameraUsername;
    Q_ASSERT(field == u"onvif");
    return &CameraStore::setCameraOnvif;
}

// Writes `text` into the field as the editor does, one keystroke's worth.
inline void typeIntoCamera(CameraStore &store, const QString &id, QStringView field, const QString &text)
{
    (store.*cameraTextSetter(field))(id, text);
}
