/*
 * Scans the text line by line, tracking whether the current section is top level, and keeps the
 * latest match for the key.
 */
#include "model/IniText.h"

#include <QList>

namespace {

// Null for a line that is no section header, else the section's name.
std::optional<QByteArray> sectionName(const QByteArray &line)
{
    if (!line.startsWith('[') || !line.endsWith(']'))
        return std::nullopt;
    return line.mid(1, line.size() - 2).trimmed();
}

} // namespace

std::optional<QByteArray> iniValueText(const QByteArray &fileText, QByteArrayView key)
{
    std::optional<QByteArray> found;
    bool topLevel = true;
    for (const QByteArray &rawLine : fileText.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (const auto section = sectionName(line)) {
            // A [General] header after another section turns matching on again.
            topLevel = section->compare("General", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // A line that starts with '=' has no key. In "a = b=c" the key is "a" and the value "b=c".
        if (topLevel && equals > 0 && line.left(equals).trimmed() == key)
            found = line.mid(equals + 1).trimmed();
    }
    return found;
}
