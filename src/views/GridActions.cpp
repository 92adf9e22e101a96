#include "views/GridActions.h"

GridActions::GridActions(Callbacks callbacks, QObject *parent) : QObject(parent), m_callbacks(std::move(callbacks))
{
}

void GridActions::fullscreen(const QString &cameraID)
{
    if (m_callbacks.fullscreen)
        m_callbacks.fullscreen(QUuid(cameraID));
}

QString GridActions::snapshot(const QString &cameraID)
{
    if (!m_callbacks.snapshot)
        return QStringLiteral("Nothing to save");
    return m_callbacks.snapshot(QUuid(cameraID)).value_or(QString());
}

void GridActions::showInMenuBar(const QString &cameraID)
{
    if (m_callbacks.showInMenuBar)
        m_callbacks.showInMenuBar(QUuid(cameraID));
}
