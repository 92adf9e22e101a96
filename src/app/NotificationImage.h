#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QImage>
#include <QMetaType>

// A picture as the notification protocol's "image-data" hint carries it: the
// (iiibiiay) struct of 8-bit RGB or RGBA rows.
struct NotificationImage {
    static constexpr int maxWidth = 320; // keeps the message small

    // Scaled down to maxWidth, never up.
    static NotificationImage from(const QImage &picture);
    static void registerType();

    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 8;
    int channels = 3;
    QByteArray data;
};

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image);
const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image);

Q_DECLARE_METATYPE(NotificationImage)
