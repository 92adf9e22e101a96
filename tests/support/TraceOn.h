#pragma once

#include <QLoggingCategory>

// Tovlane's trace lines (debug and info) while this lives: they are off by
// default, and a test that reads them turns them on as a user would.
class TraceOn {
public:
    TraceOn() { QLoggingCategory::setFilterRules(QStringLiteral("tovlane.*=true")); }
    ~TraceOn() { QLoggingCategory::setFilterRules(QString()); }
    TraceOn(const TraceOn &) = delete;
    TraceOn &operator=(const TraceOn &) = delete;
};
