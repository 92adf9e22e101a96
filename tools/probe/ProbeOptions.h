#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The command line of tovlane-probe.
struct ProbeOptions {
    QString url;
    std::optional<QString> user;
    bool passwordFromStdin = false;
    int frames = 1;
    std::optional<double> durationSeconds;
    QString snapshotPath;
    // SHA-256 digest of the camera certificate to accept, for rtsps://.
    std::optional<QByteArray> trustedCertificate;
    bool json = false;
    bool verbose = false;

    static constexpr const char *usage =
        "usage: tovlane-probe [--user NAME] [--password-stdin] [--frames N] [--duration SECONDS]\n"
        "                     [--snapshot FILE.png] [--trust SHA256] [--json] [--verbose] URL\n";

    // Absent, with the reason in `error`, when the arguments cannot be used.
    static std::optional<ProbeOptions> parse(const QStringList &arguments, QString *error);
};
