#pragma once

#include "media/RTPDepacketizer.h"

#include <QString>
#include <QStringList>

// Something a camera did that a careful client has to work around, as a plain
// sentence a user can send along when reporting the camera. Each kind is
// worth saying once per attempt.
struct CameraNotice {
    enum class Kind {
        bareLineFeeds,
        bareCarriageReturns,
        missingCSeq,
        unknownCSeq,
        dataBeforePlay,
        channelNotSetUp,
        keepAliveRefused,
        sessionChanged,
        parameterSetsMissing,
        parameterSetsBroken,
        unexpectedPayloadType,
        timestampsBackwards,
        selfSignedCertificate,
        fragmentsWithoutStart,
        aggregationPackets,
        decodingOrderNumbers,
        severalChallenges,
        baseWithoutScheme,
        userInfoInURL,
    };

    Kind kind;
    QString text;

    static CameraNotice bareLineFeeds();
    static CameraNotice bareCarriageReturns();
    static CameraNotice missingCSeq();
    static CameraNotice unknownCSeq(qint64 cseq);
    static CameraNotice dataBeforePlay();
    static CameraNotice channelNotSetUp(quint8 channel);
    static CameraNotice keepAliveRefused(int status, const QString &reason);
    static CameraNotice sessionChanged();
    static CameraNotice parameterSetsMissing();
    static CameraNotice parameterSetsBroken();
    static CameraNotice unexpectedPayloadType(int received, int announced);
    static CameraNotice timestampsBackwards(quint32 from, quint32 to);
    static CameraNotice selfSignedCertificate(const QString &fingerprint);
    static CameraNotice fragmentsWithoutStart();
    static CameraNotice aggregationPackets();
    static CameraNotice decodingOrderNumbers(int maxDonDiff);
    static CameraNotice of(RTPDepacketizer::Sighting sighting);
    static CameraNotice severalChallenges(const QStringList &offered, const QString &taken);
    static CameraNotice baseWithoutScheme();
    static CameraNotice userInfoInURL();

    bool operator==(const CameraNotice &) const = default;
};
