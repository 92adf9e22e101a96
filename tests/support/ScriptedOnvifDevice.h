#pragma once

#include <QProcess>
#include <QStringList>

// The scripted ONVIF camera (tests/onvif/onvif-device.py) on 127.0.0.1, for
// as long as this object lives.
class ScriptedOnvifDevice {
public:
    explicit ScriptedOnvifDevice(const QStringList &arguments = {})
    {
        process.setProgram(QStringLiteral("/usr/bin/python3"));
        process.setArguments(QStringList{ QStringLiteral(TOVLANE_ONVIF_DEVICE) } + arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        while (discoveryAddress.isEmpty() && process.waitForReadyRead(20000)) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                (deviceService.isEmpty() ? deviceService : discoveryAddress) = line;
            }
        }
    }
    ~ScriptedOnvifDevice()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    // The calls that reached the device so far, in order: "GetProfiles",
    // "GetStreamUri TOKEN". Each is told before it is answered, so an answer
    // received means its call is here.
    QStringList calls()
    {
        while (process.waitForReadyRead(0)) { }
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("call ")))
                received << line.sliced(5);
        }
        return received;
    }

    QString deviceService; // empty when the device did not come up
    QString discoveryAddress; // 127.0.0.1:PORT
    QProcess process;

private:
    QStringList received;
};
