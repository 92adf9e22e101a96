#include "model/CameraListModel.h"

#include <QSet>

#include <optional>

namespace {

QList<QUuid> idsOf(const QList<Camera> &cameras)
{
    QList<QUuid> ids;
    for (const Camera &camera : cameras)
        ids.append(camera.id);
    return ids;
}

// The ids of `cameras` that `other` holds too, in the order of `cameras`.
QList<QUuid> idsAlsoIn(const QList<Camera> &cameras, const QList<Camera> &other)
{
    QSet<QUuid> otherIDs;
    for (const Camera &camera : other)
        otherIDs.insert(camera.id);
    QList<QUuid> ids;
    for (const Camera &camera : cameras) {
        if (otherIDs.contains(camera.id))
            ids.append(camera.id);
    }
    return ids;
}

// Whether the rows can follow by removals and insertions alone: the cameras
// both lists hold come in the same order, each as often, in either.
bool sameOrderOfCommon(const QList<Camera> &before, const QList<Camera> &after)
{
    return idsAlsoIn(before, after) == idsAlsoIn(after, before);
}

struct RowMove {
    qsizetype from = 0;
    qsizetype to = 0;
};

// The one row whose move turns `before` into `after`, when that is all that
// differs between them.
std::optional<RowMove> singleMove(const QList<Camera> &before, const QList<Camera> &after)
{
    const QList<QUuid> old = idsOf(before);
    const QList<QUuid> now = idsOf(after);
    if (old.size() != now.size() || old == now)
        return std::nullopt;
    qsizetype first = 0;
    while (old.at(first) == now.at(first))
        ++first;
    qsizetype last = old.size() - 1;
    while (old.at(last) == now.at(last))
        --last;
    for (const RowMove move : { RowMove{ last, first }, RowMove{ first, last } }) {
        QList<QUuid> moved = old;
        moved.move(move.from, move.to);
        if (moved == now)
            return move;
    }
    return std::nullopt;
}

} // namespace

CameraListModel::CameraListModel(QObject *parent) : QAbstractListModel(parent)
{
}

int CameraListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cameras.size());
}

QVariant CameraListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Camera &camera = m_cameras.at(index.row());
    switch (role) {
    case IdRole:
        return uuidText(camera.id);
    case NameRole:
        return camera.name;
    case UrlRole:
        return camera.url;
    case UsernameRole:
        return camera.username;
    case SubstreamRole:
        return camera.substream;
    case OnvifRole:
        return camera.onvif;
    case NotifyRole:
        return camera.notify;
    case SelectedRole:
        return index.row() == selectedRow();
    default:
        return {};
    }
}

QHash<int, QByteArray> CameraListModel::roleNames() const
{
    return { { IdRole, "cameraID" },         { NameRole, "name" },         { UrlRole, "url" },
             { SubstreamRole, "substream" }, { UsernameRole, "username" }, { SelectedRole, "selected" },
             { OnvifRole, "onvif" },         { NotifyRole, "notify" } };
}

void CameraListModel::update(const QList<Camera> &cameras, const std::optional<QUuid> &selected)
{
    const QStringList idsBefore = ids();
    const QString selectedIDBefore = selectedID();
    const QString selectedNameBefore = selectedName();

    if (moveOneRowAsIn(cameras)) {
        updateFields(cameras);
        moveSelection(selected);
    } else if (sameOrderOfCommon(m_cameras, cameras)) {
        removeRowsMissingFrom(cameras);
        insertRowsNewIn(cameras);
        updateFields(cameras);
        moveSelection(selected);
    } else {
        // Cameras that changed places otherwise: no one edit does that, so the rows start over.
        beginResetModel();
        m_cameras = cameras;
        m_selected = selected;
        endResetModel();
    }

    if (ids() != idsBefore)
        emit idsChanged();
    if (selectedID() != selectedIDBefore)
        emit selectedIDChanged();
    if (selectedName() != selectedNameBefore)
        emit selectedNameChanged();
}

QStringList CameraListModel::ids() const
{
    QStringList texts;
    for (const Camera &camera : m_cameras)
        texts.append(uuidText(camera.id));
    return texts;
}

QString CameraListModel::selectedID() const
{
    const int row = selectedRow();
    return row < 0 ? QString() : uuidText(m_cameras.at(row).id);
}

QString CameraListModel::selectedName() const
{
    const int row = selectedRow();
    return row < 0 ? QString() : m_cameras.at(row).name;
}

int CameraListModel::selectedRow() const
{
    if (!m_selected)
        return -1;
    for (int row = 0; row < m_cameras.size(); ++row) {
        if (m_cameras.at(row).id == *m_selected)
            return row;
    }
    return -1;
}

// A camera moved by the user is one row moved, so the list keeps its rows.
bool CameraListModel::moveOneRowAsIn(const QList<Camera> &cameras)
{
    const std::optional<RowMove> move = singleMove(m_cameras, cameras);
    if (!move)
        return false;
    const int from = int(move->from);
    const int to = int(move->to);
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_cameras.move(from, to);
    endMoveRows();
    return true;
}

void CameraListModel::removeRowsMissingFrom(const QList<Camera> &cameras)
{
    const QList<QUuid> kept = idsOf(cameras);
    for (int row = int(m_cameras.size()) - 1; row >= 0; --row) {
        if (kept.contains(m_cameras.at(row).id))
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_cameras.removeAt(row);
        endRemoveRows();
    }
}

// The rows left are in the new order already: every row that differs from
// the camera at its place is one to insert there.
void CameraListModel::insertRowsNewIn(const QList<Camera> &cameras)
{
    for (int row = 0; row < cameras.size(); ++row) {
        if (row < m_cameras.size() && m_cameras.at(row).id == cameras.at(row).id)
            continue;
        beginInsertRows(QModelIndex(), row, row);
        m_cameras.insert(row, cameras.at(row));
        endInsertRows();
    }
}

void CameraListModel::updateFields(const QList<Camera> &cameras)
{
    for (int row = 0; row < cameras.size(); ++row) {
        Camera &shown = m_cameras[row];
        const Camera &camera = cameras.at(row);
        QList<int> roles;
        if (shown.name != camera.name)
            roles.append(NameRole);
        if (shown.url != camera.url)
            roles.append(UrlRole);
        if (shown.substream != camera.substream)
            roles.append(SubstreamRole);
        if (shown.onvif != camera.onvif)
            roles.append(OnvifRole);
        if (shown.notify != camera.notify)
            roles.append(NotifyRole);
        if (shown.username != camera.username)
            roles.append(UsernameRole);
        if (roles.isEmpty())
            continue;
        shown = camera;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, roles);
    }
}

void CameraListModel::moveSelection(const std::optional<QUuid> &selected)
{
    const int before = selectedRow();
    m_selected = selected;
    const int after = selectedRow();
    if (before == after)
        return;
    if (before >= 0)
        notifyRole(before, SelectedRole);
    if (after >= 0)
        notifyRole(after, SelectedRole);
}

void CameraListModel::notifyRole(int row, int role)
{
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, { role });
}
