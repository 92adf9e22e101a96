#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Every message logged while this lives, Tovlane's trace included (on as a
// user turns it on), instead of on standard error.
class LogCapture {
public:
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tovlane.*=true"));
        lines().clear();
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static QString text() { return lines().join(QLatin1Char('\n')); }

private:
    QtMessageHandler previous;
};
