#pragma once

// The model's classes as the views' QML sees them, registered from here so
// that the model itself knows nothing of QML. All are made by the application.

#include "model/CameraFinder.h"
#include "model/CameraListModel.h"
#include "model/CameraStore.h"
#include "model/FoundCameraList.h"
#include "model/Settings.h"
#include "model/StreamController.h"
#include "model/SubstreamFinder.h"

// QML_FOREIGN needs the registration helpers as well as the macros.
#include <QtQml/qqml.h>

struct CameraStoreForeign {
    Q_GADGET
    QML_FOREIGN(CameraStore)
    QML_NAMED_ELEMENT(CameraStore)
    QML_UNCREATABLE("The application owns the camera store")
};

struct CameraListModelForeign {
    Q_GADGET
    QML_FOREIGN(CameraListModel)
    QML_NAMED_ELEMENT(CameraListModel)
    QML_UNCREATABLE("The camera store owns its list")
};

// QML reads the Status values as StreamController.Live and so on.
struct StreamControllerForeign {
    Q_GADGET
    QML_FOREIGN(StreamController)
    QML_NAMED_ELEMENT(StreamController)
    QML_UNCREATABLE("The application owns the stream controller")
};

struct SettingsForeign {
    Q_GADGET
    QML_FOREIGN(Settings)
    QML_NAMED_ELEMENT(Settings)
    QML_UNCREATABLE("The application owns the settings")
};

struct CameraFinderForeign {
    Q_GADGET
    QML_FOREIGN(CameraFinder)
    QML_NAMED_ELEMENT(CameraFinder)
    QML_UNCREATABLE("The application owns the camera finder")
};

struct FoundCameraListForeign {
    Q_GADGET
    QML_FOREIGN(FoundCameraList)
    QML_NAMED_ELEMENT(FoundCameraList)
    QML_UNCREATABLE("The camera finder owns its list")
};

struct SubstreamFinderForeign {
    Q_GADGET
    QML_FOREIGN(SubstreamFinder)
    QML_NAMED_ELEMENT(SubstreamFinder)
    QML_UNCREATABLE("The application owns the sub-stream finder")
};
