#pragma once
// Runs norvela-service (or norvela --headless) as a child of the test, in the test's own network
// namespace, without a display or a session bus, with its state in a folder of the test's own.
#include "tests/HttpClient.h"
#include "tests/Patience.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

namespace tests {

// A loopback host list: address and name pairs under one caption line.
inline QByteArray LoopbackConfig(std::initializer_list<std::pair<const char *, const char *>> hosts,
                                 int refreshSeconds = 1, int timeOutMs = 500)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Norvela_Config>\n  <Params><Refresh>"
        + QByteArray::number(refreshSeconds) + "</Refresh><TimeOut>" + QByteArray::number(timeOutMs)
        + "</TimeOut></Params>\n  <Hosts>\n    <text value=\"Loopback\"/>\n";
    for (const auto &[address, name] : hosts)
        xml += QByteArray("    <host address=\"") + address + "\" name=\"" + name + "\"/>\n";
    return xml + "  </Hosts>\n</Norvela_Config>\n";
}

inline bool WriteFileBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// True when maps has Qt Core and none of the windows' libraries, nor a TLS stack: the service's
// memory budget has no room for what it never uses.
inline bool MapsOnlyServiceLibraries(const QByteArray &maps)
{
    for (const char *library : {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libX11", "libxcb.", "libGL", "libgnutls"})
        if (maps.contains(library))
            return false;
    return maps.contains("libQt6Core");
}

class TServiceProcess {
public:
    TServiceProcess()
    {
        Config = Dir.filePath(QStringLiteral("norvela.cfg"));
        State = Dir.filePath(QStringLiteral("state"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                                 "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("STATE_DIRECTORY"), State);
        Process.setProcessEnvironment(env);
    }
    ~TServiceProcess()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(kPatienceMs);
        }
    }

    void Start(const QString &program, const QStringList &args)
    {
        Process.start(program, args);
        Process.waitForStarted(kPatienceMs);
    }

    // Waits until standard error has a line matching pattern; its match, or none when the program
    // ended or the patience ran out first.
    QRegularExpressionMatch WaitForError(const QString &pattern)
    {
        const QRegularExpression re(pattern);
        QElapsedTimer t;
        t.start();
        for (;;) {
            Err += Process.readAllStandardError();
            const QRegularExpressionMatch m = re.match(QString::fromLocal8Bit(Err));
            if (m.hasMatch() || t.elapsed() > kPatienceMs)
                return m;
            if (Process.state() == QProcess::NotRunning) {
                Err += Process.readAllStandardError();
                return re.match(QString::fromLocal8Bit(Err));
            }
            Process.waitForReadyRead(200);
        }
    }

    // The port from "serving metrics at http://127.0.0.1:PORT/metrics".
    quint16 WaitForMetricsPort()
    {
        const auto m = WaitForError(QStringLiteral("serving metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"));
        return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    }

    // Scrapes until the text has a line matching pattern (a whole line); false when the
    // patience ran out or the program ended.
    bool WaitForMetric(quint16 port, const QString &pattern)
    {
        const QRegularExpression re(QStringLiteral("(^|\\n)") + pattern + QStringLiteral("\\n"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kPatienceMs && Process.state() == QProcess::Running) {
            LastScrape = Get(port, "/metrics").Body;
            if (re.match(QString::fromUtf8(LastScrape)).hasMatch())
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // Sends a signal and, for an ending one, waits for the end; the exit status, or -1.
    int Signal(int signal)
    {
        ::kill(pid_t(Process.processId()), signal);
        if (signal == SIGHUP)
            return 0;
        if (!Process.waitForFinished(kPatienceMs) || Process.exitStatus() != QProcess::NormalExit)
            return -1;
        Err += Process.readAllStandardError();
        return Process.exitCode();
    }

    // The libraries the running program has mapped.
    QByteArray Maps() const
    {
        QFile f(QStringLiteral("/proc/%1/maps").arg(Process.processId()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
    QString Config, State;
    QProcess Process;
    QByteArray Err, LastScrape;
};

} // namespace tests
