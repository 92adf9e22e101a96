#include "model/FoundCameraList.h"

namespace {

QList<int> changedRoles(const FoundCamera &before, const FoundCamera &after)
{
    QList<int> roles;
    if (before.name != after.name)
        roles.append(FoundCameraList::NameRole);
    if (before.hardware != after.hardware)
        roles.append(FoundCameraList::HardwareRole);
    if (before.host != after.host)
        roles.append(FoundCameraList::HostRole);
    if (before.known != after.known)
        roles.append(FoundCameraList::KnownRole);
    return roles;
}

} // namespace

FoundCameraList::FoundCameraList(QObject *parent) : QAbstractListModel(parent)
{
}

int FoundCameraList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cameras.size());
}

QVariant FoundCameraList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FoundCamera &camera = m_cameras.at(index.row());
    switch (role) {
    case NameRole:
        return camera.name;
    case HardwareRole:
        return camera.hardware;
    case HostRole:
        return camera.host;
    case AddressRole:
        return camera.address;
    case KnownRole:
        return camera.known;
    default:
        return {};
    }
}

QHash<int, QByteArray> FoundCameraList::roleNames() const
{
    return { { NameRole, "name" },
             { HardwareRole, "hardware" },
             { HostRole, "host" },
             { AddressRole, "address" },
             { KnownRole, "known" } };
}

void FoundCameraList::update(const QList<FoundCamera> &cameras)
{
    if (!continues(cameras)) {
        beginResetModel();
        m_cameras = cameras;
        endResetModel();
        return;
    }
    updateRows(cameras);
    appendRows(cameras);
}

// Whether `cameras` holds the rows' cameras, at their places, and maybe more.
bool FoundCameraList::continues(const QList<FoundCamera> &cameras) const
{
    if (cameras.size() < m_cameras.size())
        return false;
    for (qsizetype row = 0; row < m_cameras.size(); ++row) {
        if (cameras.at(row).address != m_cameras.at(row).address)
            return false;
    }
    return true;
}

void FoundCameraList::updateRows(const QList<FoundCamera> &cameras)
{
    for (int row = 0; row < m_cameras.size(); ++row) {
        const QList<int> roles = changedRoles(m_cameras.at(row), cameras.at(row));
        if (roles.isEmpty())
            continue;
        m_cameras[row] = cameras.at(row);
        emit dataChanged(index(row), index(row), roles);
    }
}

void FoundCameraList::appendRows(const QList<FoundCamera> &cameras)
{
    if (cameras.size() == m_cameras.size())
        return;
    beginInsertRows(QModelIndex(), int(m_cameras.size()), int(cameras.size()) - 1);
    m_cameras.append(cameras.mid(m_cameras.size()));
    endInsertRows();
}
