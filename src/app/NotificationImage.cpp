#include "app/NotificationImage.h"

#include <QDBusMetaType>

NotificationImage NotificationImage::from(const QImage &picture)
{
    const QImage scaled =
        picture.width() > maxWidth ? picture.scaledToWidth(maxWidth, Qt::SmoothTransformation) : picture;
    const bool alpha = scaled.hasAlphaChannel();
    const QImage rows = scaled.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    NotificationImage image;
    image.width = rows.width();
    image.height = rows.height();
    image.rowstride = int(rows.bytesPerLine());
    image.hasAlpha = alpha;
    image.channels = alpha ? 4 : 3;
    image.data = QByteArray(reinterpret_cast<const char *>(rows.constBits()), rows.sizeInBytes());
    return image;
}

void NotificationImage::registerType()
{
    qDBusRegisterMetaType<NotificationImage>();
}

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowstride << image.hasAlpha << image.bitsPerSample
             << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowstride >> image.hasAlpha >> image.bitsPerSample
        >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}
