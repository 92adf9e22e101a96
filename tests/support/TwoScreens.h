#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTemporaryFile>

// Two screens side by side on the offscreen platform, so that a window has a
// screen to choose. Made before the application, and kept while it runs.
class TwoScreens {
public:
    static constexpr QRect left{ 0, 0, 800, 600 };
    static constexpr QRect right{ 800, 0, 1024, 768 };

    TwoScreens()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")) != "offscreen" || !file.open())
            return;
        const QJsonArray both{ screen("left", left), screen("right", right) };
        file.write(QJsonDocument(QJsonObject{ { "screens", both } }).toJson());
        file.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
    }

private:
    static QJsonObject screen(const char *name, const QRect &geometry)
    {
        return QJsonObject{ { "name", name },
                            { "x", geometry.x() },
                            { "y", geometry.y() },
                            { "width", geometry.width() },
                            { "height", geometry.height() } };
    }

    QTemporaryFile file;
};
