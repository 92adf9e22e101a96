#pragma once

#include <QString>

// libav's own words for a negative AVERROR status.
QString avErrorText(int status);
