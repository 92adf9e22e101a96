#include "views/PopoverActions.h"

namespace {

void runIfSet(const std::function<void()> &callback)
{
    if (callback)
        callback();
}

} // namespace

PopoverActions::PopoverActions(Callbacks callbacks, QObject *parent)
    : QObject(parent), m_callbacks(std::move(callbacks))
{
}

void PopoverActions::fullscreen()
{
    runIfSet(m_callbacks.fullscreen);
}

QString PopoverActions::snapshot()
{
    if (!m_callbacks.snapshot)
        return QStringLiteral("Nothing to save");
    return m_callbacks.snapshot().value_or(QString());
}

void PopoverActions::settings()
{
    runIfSet(m_callbacks.settings);
}

void PopoverActions::quit()
{
    runIfSet(m_callbacks.quit);
}

void PopoverActions::allCameras()
{
    runIfSet(m_callbacks.allCameras);
}
