#include "views/TileList.h"

#include "model/Camera.h"
#include "views/ShownStream.h"

#include <algorithm>

TileList::TileList(QObject *parent) : QAbstractListModel(parent)
{
}

void TileList::setTiles(const QList<Tile> &tiles, int cameraCount)
{
    if (sameCameras(tiles)) {
        for (qsizetype row = 0; row < tiles.size(); ++row) {
            const Tile &now = tiles[row];
            Tile &was = m_tiles[row];
            if (now.name == was.name && now.shown == was.shown)
                continue;
            was = now;
            emit dataChanged(index(int(row)), index(int(row)), { NameRole, ShownStreamRole });
        }
    } else {
        beginResetModel();
        m_tiles = tiles;
        endResetModel();
    }
    const GridShape shape = gridShapeFor(int(tiles.size()));
    const int hidden = std::max(0, cameraCount - int(tiles.size()));
    if (shape == m_shape && hidden == m_hiddenCount)
        return;
    m_shape = shape;
    m_hiddenCount = hidden;
    emit shapeChanged();
}

bool TileList::sameCameras(const QList<Tile> &tiles) const
{
    return std::equal(tiles.begin(), tiles.end(), m_tiles.begin(), m_tiles.end(),
                      [](const Tile &a, const Tile &b) { return a.cameraID == b.cameraID; });
}

int TileList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant TileList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Tile &tile = m_tiles[index.row()];
    switch (role) {
    case CameraIDRole:
        return uuidText(tile.cameraID);
    case NameRole:
        return tile.name;
    case ShownStreamRole:
        return QVariant::fromValue(tile.shown);
    default:
        return {};
    }
}

QHash<int, QByteArray> TileList::roleNames() const
{
    return { { CameraIDRole, "cameraID" }, { NameRole, "name" }, { ShownStreamRole, "shownStream" } };
}
