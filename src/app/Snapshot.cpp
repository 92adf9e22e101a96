#include "app/Snapshot.h"

#include <QColorSpace>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <filesystem>
#include <system_error>

namespace {

bool unsafeInFileName(QChar character)
{
    return character == QLatin1Char('/') || character.category() == QChar::Other_Control;
}

QString withSafeCharacters(QString name)
{
    for (QChar &character : name) {
        if (unsafeInFileName(character))
            character = QLatin1Char('-');
    }
    return name;
}

// The longest start of `text` that fits `limitBytes` in UTF-8, ending between
// two characters as the reader sees them (a letter keeps its accents).
QString cutToBytes(const QString &text, qsizetype limitBytes)
{
    if (text.toUtf8().size() <= limitBytes)
        return text;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
        if (QStringView(text).first(end).toUtf8().size() > limitBytes)
            break;
        fits = end;
    }
    return text.first(fits);
}

// Short enough for the toast: "Can't make Pictures/Tovlane: Not a directory".
QString folderFailure(const QString &picturesFolder, const std::error_code &error)
{
    return QStringLiteral("Can't make %1/Tovlane: %2")
        .arg(QFileInfo(picturesFolder).fileName(), QString::fromLocal8Bit(error.message()));
}

} // namespace

QString snapshotFileName(const QString &cameraName, const QDateTime &moment)
{
    const QString tail = QLatin1Char(' ')
        + QLocale().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) + QStringLiteral(".png");
    const qsizetype nameBudget = fileNameLimitBytes - tail.toUtf8().size();
    return cutToBytes(withSafeCharacters(cameraName), nameBudget) + tail;
}

std::optional<QString> saveSnapshot(const std::optional<PixelBuffer> &picture, const QString &cameraName,
                                    const QDateTime &moment, const QString &picturesFolder)
{
    if (!picture || picture->isNull())
        return QStringLiteral("No picture to save");
    if (picturesFolder.isEmpty())
        return QStringLiteral("No Pictures folder");
    QImage image = picture->image().convertToFormat(QImage::Format_RGBA8888);
    image.setColorSpace(QColorSpace::SRgb);

    const QString folder = QDir(picturesFolder).filePath(QStringLiteral("Tovlane"));
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        return folderFailure(picturesFolder, error);
    // Written aside and renamed over the old file only when complete.
    QSaveFile file(QDir(folder).filePath(snapshotFileName(cameraName, moment)));
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    QImageWriter writer(&file, "png");
    // Flushed here: Qt's commit() keeps a file whose last buffered bytes did not fit.
    if (!writer.write(image) || !file.flush()) {
        // The file's reason (a full disk) says more than the encoder's.
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
