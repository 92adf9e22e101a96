#pragma once

#include <QProcess>
#include <QStringList>

// The project's GStreamer RTSP camera (tests/camera/test-camera.py) on a free
// loopback port, for as long as this object lives.
class TestCamera {
public:
    explicit TestCamera(const QStringList &arguments)
    {
        process.setProgram(QStringLiteral("/usr/bin/python3"));
        process.setArguments(QStringList{ QStringLiteral(TOVLANE_TEST_CAMERA) } + arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (process.waitForReadyRead(20000))
            url = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~TestCamera()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    // How often a camera started with --report-clients has printed the line
    // ("client connected", "client closed") so far.
    int reported(const QByteArray &line)
    {
        reports += process.readAllStandardOutput();
        return int(reports.count(line + '\n'));
    }

    QString url; // empty when the camera did not come up
    QProcess process;

private:
    QByteArray reports;
};
