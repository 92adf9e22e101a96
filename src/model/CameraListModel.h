#pragma once

#include "model/Camera.h"

#include <QAbstractListModel>
#include <QStringList>
#include <optional>

// The cameras as QML lists them, one row per camera in order, with the roles
// "cameraID" (UUID text; a QML delegate can have no property "id"), "name",
// "url", "substream", "username" and "selected". Each update is
// told as the rows it touches: an edited field as that row's role, an added or
// removed camera as an inserted or removed row, a new selection as the
// "selected" role of the two rows. Nothing is announced for an update that
// changes nothing. GUI thread only.
class CameraListModel : public QAbstractListModel {
    Q_OBJECT
    // The rows' ids in order; changes only when rows come, go or move.
    Q_PROPERTY(QStringList ids READ ids NOTIFY idsChanged)
    // The selected row's id and name, empty for none.
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        UrlRole,
        UsernameRole,
        SelectedRole,
        SubstreamRole,
        OnvifRole,
        NotifyRole
    };
    Q_ENUM(Role)

    explicit CameraListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to `cameras`, with the camera `selected` marked (none
    // for absent or an id not in the list).
    void update(const QList<Camera> &cameras, const std::optional<QUuid> &selected);

    QStringList ids() const;
    QString selectedID() const;
    QString selectedName() const;

signals:
    void idsChanged();
    void selectedIDChanged();
    void selectedNameChanged();

private:
    // The first row with the selected id; -1 for none.
    int selectedRow() const;
    bool moveOneRowAsIn(const QList<Camera> &cameras);
    void removeRowsMissingFrom(const QList<Camera> &cameras);
    void insertRowsNewIn(const QList<Camera> &cameras);
    void updateFields(const QList<Camera> &cameras);
    void moveSelection(const std::optional<QUuid> &selected);
    void notifyRole(int row, int role);

    QList<Camera> m_cameras;
    std::optional<QUuid> m_selected;
};
