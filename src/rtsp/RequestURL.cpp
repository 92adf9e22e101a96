#include "rtsp/RequestURL.h"

#include <QRegularExpression>

namespace {

// Where the authority begins: after "scheme://", or -1 without a scheme.
qsizetype authorityStart(const QString &url)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(url);
    return match.hasMatch() ? match.capturedEnd() : -1;
}

qsizetype authorityEnd(const QString &url, qsizetype start)
{
    for (qsizetype i = start; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == u'/' || c == u'?' || c == u'#')
            return i;
    }
    return url.size();
}

} // namespace

RequestURL RequestURL::fromBase(const QString &base, const QString &describedURL)
{
    if (base.isEmpty())
        return { describedURL };
    if (authorityStart(base) >= 0)
        return withoutUserInfo(base);
    const qsizetype describedAuthority = authorityStart(describedURL);
    if (describedAuthority < 0)
        return withoutUserInfo(base);
    const QString prefix = base.startsWith(u'/') ? describedURL.first(authorityEnd(describedURL, describedAuthority))
                                                 : describedURL.first(describedAuthority);
    RequestURL mended = withoutUserInfo(prefix + base);
    mended.schemeAdded = true;
    return mended;
}

// A password may hold an unescaped "@", so the authority's last one ends the user info.
RequestURL RequestURL::withoutUserInfo(const QString &url)
{
    const qsizetype start = authorityStart(url);
    if (start < 0)
        return { url };
    const qsizetype at = url.lastIndexOf(u'@', authorityEnd(url, start) - 1);
    if (at < start)
        return { url };
    return { url.first(start) + url.sliced(at + 1), false, true };
}
