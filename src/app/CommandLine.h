#pragma once

#include <QStringList>

// What tovlane's command line asks for. Qt's own options (-platform and the
// like) are taken by QApplication before the rest is read.
namespace CommandLine {

enum class Request { run, allCameras, help, version, badUsage };

// Read before QApplication exists, so that --help needs no display.
Request early(int argc, char *argv[]);
// What is left once QApplication took its options: --all-cameras, or bad usage.
Request remaining(const QStringList &arguments);

inline constexpr const char *usage = "usage: tovlane [--help] [--version] [--all-cameras]\n"
                                     "\n"
                                     "Shows the live picture of IP security cameras from the tray.\n"
                                     "\n"
                                     "  --help                 print this text\n"
                                     "  --version              print the version\n"
                                     "  --all-cameras          open the window with every camera's live picture\n";

} // namespace CommandLine
