#pragma once

#include <QStringList>

// What tovlane's command line asks for. Qt's own options (-platform and the
// like) are taken by QApplication before the rest is read.
namespace CommandLine {

enum class Request { run, help, version, badUsage };

// Read before QApplication exists, so that --help needs no display.
Request early(int argc, char *argv[]);
// What is left once QApplication took its options: anything is bad usage.
Request remaining(const QStringList &arguments);

inline constexpr const char *usage = "usage: tovlane [--help] [--version]\n"
                                     "\n"
                                     "Shows the live picture of IP security cameras from the tray.\n"
                                     "\n"
                                     "  --help                 print this text\n"
                                     "  --version              print the version\n";

} // namespace CommandLine
