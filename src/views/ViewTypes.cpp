/*
 * Registers the view types by hand under one module name and version; QML can use the uncreatable
 * ones but gets the given message when it tries to make one.
 */
#include "views/ViewTypes.h"

#include "model/CameraStore.h"
#include "model/StreamController.h"
#include "views/VideoSurface.h"

#include <QQmlEngine>

void registerViewTypes()
{
    qmlRegisterType<VideoSurface>("Tovlane", 1, 0, "VideoSurface");
    qmlRegisterUncreatableType<StreamController>("Tovlane", 1, 0, "StreamController",
                                                 QStringLiteral("The application owns the stream controller"));
    qmlRegisterUncreatableType<CameraStore>("Tovlane", 1, 0, "CameraStore",
                                            QStringLiteral("The application owns the camera store"));
}
