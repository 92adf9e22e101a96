#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the settings view asks of starting Tovlane at login; the application
// gives it the real one.
class LoginItem : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application hands the settings view its login item")

public:
    using QObject::QObject;

    Q_INVOKABLE virtual bool isEnabled() const = 0;
    // False when the change could not be made.
    Q_INVOKABLE virtual bool setEnabled(bool enabled) = 0;
};
