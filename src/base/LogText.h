#pragma once

#include <QByteArrayView>
#include <QString>

// How bytes a camera sent are shown in the log.
namespace LogText {

// The bytes in double quotes: printable ASCII as it is, a quote or backslash
// after a backslash, every other byte as \xNN, so the camera cannot put
// terminal escapes or line breaks of its own into the log. Past maxLength
// characters between the quotes the text is cut, and the whole length follows.
QString quoted(QByteArrayView bytes, qsizetype maxLength = 80);

// The text with the user name and password taken out of every URL in it, as
// some cameras put theirs into the URLs they name.
QString withoutUserInfo(QString text);

} // namespace LogText
