#pragma once

#include "media/VideoCodec.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The parts of a camera's SDP that SETUP and PLAY depend on: media sections,
// their first payload format, codec, parameter sets and control URLs.
// Reading never fails; lines it does not understand are ignored.
struct SessionDescription {
    struct Media {
        QString type;
        int payloadType = -1;
        QString encodingName;
        QMap<QString, QString> fmtp;
        std::optional<QString> control;

        enum class ParameterSetState { complete, missing, broken };

        std::optional<VideoCodec> codec() const;
        QList<QByteArray> parameterSets() const;
        // Whether the announced parameter sets can open a decoder: present,
        // readable, and none of those its codec needs lacking.
        ParameterSetState parameterSetState() const;
        // H.265's sprop-max-don-diff: above 0, every packet carries a decoding
        // order number. 0 when absent, unreadable, out of range or for H.264.
        int maxDonDiff() const;

        friend bool operator==(const Media &, const Media &) = default;
    };

    explicit SessionDescription(const QString &text);

    QList<Media> videoTracks() const;
    static QString resolve(const std::optional<QString> &control, const QString &base);

    friend bool operator==(const SessionDescription &, const SessionDescription &) = default;

    std::optional<QString> control;
    QList<Media> media;
};
