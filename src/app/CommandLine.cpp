#include "app/CommandLine.h"

#include <cstring>

namespace CommandLine {

Request early(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return Request::help;
        if (std::strcmp(argv[i], "--version") == 0)
            return Request::version;
    }
    return Request::run;
}

Request remaining(const QStringList &arguments)
{
    if (arguments.size() <= 1)
        return Request::run;
    if (arguments.size() == 2 && arguments.at(1) == u"--all-cameras")
        return Request::allCameras;
    return Request::badUsage;
}

} // namespace CommandLine
