#pragma once

#include "views/GridShape.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class ShownStream;

// One tile of the All Cameras window: a camera and the streams it shows.
struct Tile {
    QUuid cameraID;
    QString name;
    ShownStream *shown = nullptr; // never null; outlives the tile
};

// The tiles of the All Cameras window, in the order of the camera list, and
// the grid they fill. Roles: "cameraID" (text), "name", "shownStream".
// A new list of the same cameras in the same order changes rows in place, so
// the tiles' views stay; any other is a reset. GUI thread only.
class TileList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the tiles")
    Q_PROPERTY(int columns READ columns NOTIFY shapeChanged)
    Q_PROPERTY(int rows READ rows NOTIFY shapeChanged)
    // Cameras beyond the grid's last tile, which it does not show.
    Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY shapeChanged)

public:
    enum Role { CameraIDRole = Qt::UserRole + 1, NameRole, ShownStreamRole };

    explicit TileList(QObject *parent = nullptr);

    // At most maxGridTiles tiles, of cameraCount cameras in all.
    void setTiles(const QList<Tile> &tiles, int cameraCount);
    const QList<Tile> &tiles() const { return m_tiles; }

    int columns() const { return m_shape.columns; }
    int rows() const { return m_shape.rows; }
    int hiddenCount() const { return m_hiddenCount; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void shapeChanged();

private:
    bool sameCameras(const QList<Tile> &tiles) const;

    QList<Tile> m_tiles;
    GridShape m_shape;
    int m_hiddenCount = 0;
};
