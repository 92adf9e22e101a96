#pragma once

#include <QLoggingCategory>
#include <QStringList>

// The lines of the shell's own log ("tovlane.app", info and up) while this
// lives: they are off by default and turned on here as a user would. They
// still reach the test's output.
class LoggedLines {
public:
    LoggedLines()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tovlane.app.info=true"));
        current = this;
        previous = qInstallMessageHandler(record);
    }
    ~LoggedLines()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    LoggedLines(const LoggedLines &) = delete;
    LoggedLines &operator=(const LoggedLines &) = delete;

    QStringList lines;

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        current->lines << text;
        previous(type, context, text);
    }

    static inline LoggedLines *current = nullptr;
    static inline QtMessageHandler previous = nullptr;
};
