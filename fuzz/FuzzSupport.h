#pragma once

#include <QByteArrayView>
#include <QList>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The raw bytes libFuzzer hands to a target.
inline QByteArrayView fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Cuts an input into pieces, each behind a 16-bit big-endian length. A length
// that runs past the end takes what is left, so a mutated length still yields
// a piece instead of nothing.
inline QList<QByteArrayView> lengthPrefixedPieces(QByteArrayView bytes)
{
    QList<QByteArrayView> pieces;
    while (bytes.size() >= 2) {
        const qsizetype announced = (qsizetype(quint8(bytes[0])) << 8) | quint8(bytes[1]);
        bytes = bytes.sliced(2);
        const qsizetype length = qMin(announced, bytes.size());
        pieces.append(bytes.first(length));
        bytes = bytes.sliced(length);
    }
    return pieces;
}

// A broken property is a finding like a crash: abort, so libFuzzer keeps the input.
inline void require(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// The protocol trace costs more than the code under test; findings do not need it.
inline void silenceTrace()
{
    QLoggingCategory::setFilterRules(QStringLiteral("tovlane.*=false"));
}
