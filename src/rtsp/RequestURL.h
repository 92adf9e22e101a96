#pragma once

#include <QString>

// A URL the camera names, made fit for a request line and a Digest uri: with
// a scheme, and without the user name and password some cameras put in it.
struct RequestURL {
    QString url;
    bool schemeAdded = false; // the camera gave only a host and path, or only a path
    bool userInfoDropped = false;

    // The base the camera's control URLs resolve against, from its Content-Base
    // or Content-Location. What lacks a scheme is read as host and path, or,
    // with a leading "/", as a path on the host DESCRIBE was sent to.
    static RequestURL fromBase(const QString &base, const QString &describedURL);
    static RequestURL withoutUserInfo(const QString &url);

    bool operator==(const RequestURL &) const = default;
};
