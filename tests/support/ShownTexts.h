#pragma once

#include <QQuickItem>
#include <QStringList>

// The texts a user can see, in stacking order: every text item that is
// visible with all its parents.
inline QStringList shownTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible())
        return texts;
    if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty())
        texts << item->property("text").toString();
    for (QQuickItem *child : item->childItems())
        texts << shownTexts(child);
    return texts;
}
