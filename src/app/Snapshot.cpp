#include "app/Snapshot.h"

#include <QColorSpace>
#include <QDir>
#include <QImageWriter>
#include <QLocale>
#include <QSaveFile>

QString snapshotFileName(const QString &cameraName, const QDateTime &moment)
{
    const QString stamp = QLocale().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    QString name = cameraName + QLatin1Char(' ') + stamp + QStringLiteral(".png");
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

bool saveSnapshot(const std::optional<PixelBuffer> &picture, const QString &cameraName, const QDateTime &moment,
                  const QString &picturesFolder)
{
    if (!picture || picture->isNull() || picturesFolder.isEmpty())
        return false;
    QImage image = picture->image().convertToFormat(QImage::Format_RGBA8888);
    image.setColorSpace(QColorSpace::SRgb);

    const QDir pictures(picturesFolder);
    if (!pictures.mkpath(QStringLiteral("Tovlane")))
        return false;
    // Written aside and renamed over the old file only when complete.
    QSaveFile file(pictures.filePath(QStringLiteral("Tovlane/") + snapshotFileName(cameraName, moment)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, "png");
    return writer.write(image) && file.commit();
}
