#pragma once

// glib's headers use `signals` as a field name, which Qt defines as a macro:
// include this header before any Qt header.
#include <libsecret/secret.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

// gnome-keyring-daemon started by the test on its bus without a keyring
// (keyring/run-without-keyring.sh). Its keyrings live in the scratch
// XDG_DATA_HOME, so items stay from one start to the next.
class KeyringDaemon {
public:
    static constexpr int timeoutMs = 15000;

    static bool serviceOwned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.secrets"));
    }

    KeyringDaemon() = default;
    KeyringDaemon(const KeyringDaemon &) = delete;
    KeyringDaemon &operator=(const KeyringDaemon &) = delete;
    ~KeyringDaemon() { stop(); }

    enum class Login { unlocked, asked };

    // Unlocked: the login keyring is made (or opened) with a throw-away
    // password. Asked: nothing is unlocked; a keyring that does not exist yet
    // is made, and a locked one opened, by asking the system prompter. With
    // `answering`, returns once the daemon owns its name; else once it runs.
    bool start(Login login = Login::unlocked, bool answering = false)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{ QStringLiteral("--foreground"), QStringLiteral("--components=secrets") };
        if (login == Login::unlocked)
            arguments << QStringLiteral("--unlock");
        m_process.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        if (!m_process.waitForStarted())
            return false;
        if (login == Login::unlocked)
            m_process.write("throwaway");
        m_process.closeWriteChannel();
        return !answering || QTest::qWaitFor(serviceOwned, timeoutMs);
    }

    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        m_process.terminate();
        if (!m_process.waitForFinished(timeoutMs))
            return false;
        // As in a new process: libsecret keeps its connection to the daemon just stopped.
        secret_service_disconnect();
        return QTest::qWaitFor([] { return !serviceOwned(); }, timeoutMs);
    }

private:
    QProcess m_process;
};
