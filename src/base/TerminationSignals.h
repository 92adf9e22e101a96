#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// SIGTERM (logout, shutdown), SIGINT and SIGHUP as a Qt signal on the thread
// that made this object, so a program can end the way its Quit does. The
// handler only writes the signal's number into a pipe; a socket notifier reads
// it in the event loop. One object at a time; its destructor gives the signals
// back their default action.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPipe();

    int readEnd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};
