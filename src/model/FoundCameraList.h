#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

// A camera that answered "Find Cameras…", as its list shows it.
struct FoundCamera {
    QString name; // from its scopes, may be empty
    QString hardware;
    QString host;
    QString address; // what to ask: host, or host:port
    bool known = false; // among the cameras already
};

// The found cameras as QML lists them, in the order they answered, with the
// roles "name", "hardware", "host", "address" and "known". Answers that come
// in are told as inserted rows and a changed row as that row's roles; any
// other update starts the rows over. GUI thread only.
class FoundCameraList : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, HardwareRole, HostRole, AddressRole, KnownRole };
    Q_ENUM(Role)

    explicit FoundCameraList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QList<FoundCamera> &cameras);

private:
    bool continues(const QList<FoundCamera> &cameras) const;
    void updateRows(const QList<FoundCamera> &cameras);
    void appendRows(const QList<FoundCamera> &cameras);

    QList<FoundCamera> m_cameras;
};
