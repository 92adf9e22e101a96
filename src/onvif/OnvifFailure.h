#pragma once

#include <QString>

// Why asking a camera for its stream failed, in words for the user.
struct OnvifFailure {
    enum class Kind {
        credentialsRefused,
        noAnswer, // nothing, nothing ONVIF, too much, or too late
        noVideoStream,
    };
    Kind kind = Kind::noAnswer;
    QString host; // as asked, with the port when one was given

    QString text() const;
};
