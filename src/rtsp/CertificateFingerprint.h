#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

// SHA-256 fingerprints of certificates as users read and type them: 32 pairs
// of hexadecimal digits, written in capitals with colons between the pairs.
namespace CertificateFingerprint {

constexpr qsizetype digestSize = 32;

QString text(const QByteArray &digest);

// Hexadecimal digits in either case, the pairs joined by colons, spaces or
// nothing; absent unless they make exactly one SHA-256 digest.
std::optional<QByteArray> parse(QStringView text);

} // namespace CertificateFingerprint
