#pragma once

#include <QtGlobal>

// What the process holds right now, read from /proc/self: the figures that a
// long run must not let grow.
struct ProcessResources {
    int threads = 0;
    int fileDescriptors = 0;
    qint64 residentKiB = 0;

    static ProcessResources current();
};
