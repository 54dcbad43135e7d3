// The real program under a private X server: a termination signal while a start-up box is open
// (before the main window is on the screen) ends it as closing would: the box goes, the settings
// are written and the exit status is 0. A session bus that never answers holds none of it up.
#include "qbXML/qbXML.h"
#include "tests/ProgramSandbox.h"
#include "tests/SilentBus.h"
#include "tests/Utf16.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Runs the driver (signal_during_box.sh) in a network of its own, since the example configuration
// names real hosts; "" when the program ended with status 0, else what went wrong.
QString RunDriver(QProcess &p, const QString &dir, const QString &title, const QString &signal)
{
    p.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("bash"), QStringLiteral(DRIVER_SCRIPT),
                                       dir, QStringLiteral(XWINDOW_EXE), title, signal, QStringLiteral("60")});
    if (!p.waitForFinished(240000))
        return QStringLiteral("the driver did not end");
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // "exit STATUS MILLISECONDS": the time is for the record; a program that ignores the signal
    // is still running after the driver's patience and gives status 124.
    const QStringList fields = out.split(QLatin1Char(' '));
    if (p.exitCode() != 0 || fields.size() != 3 || fields[1] != QLatin1String("0"))
        return out + QLatin1Char('\n') + err;
    std::printf("%s with %s on the screen: ended after %s ms\n", qPrintable(signal), qPrintable(title),
                qPrintable(fields[2]));
    return {};
}

TEST(StartupSignal, EndsTheProgramDuringEachStartupBox)
{
    if (const QString missing = tests::MissingForProgramSandbox({"unshare", "Xvfb", "ip"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    // Without a configuration the first run shows its notice; a configuration that cannot be
    // opened (a folder of that name) gives the error box, whose title is the program's.
    const struct {
        const char *box;
        bool unreadableConfig;
    } boxes[] = {{"Informacja", false}, {"Norvela", true}};
    for (const auto &box : boxes) {
        for (const char *signal : {"TERM", "INT", "HUP"}) {
            SCOPED_TRACE(std::string(box.box) + " " + signal);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString program = dir.filePath(QStringLiteral("norvela"));
            ASSERT_TRUE(QFile::copy(QStringLiteral(NORVELA_EXE), program));
            if (box.unreadableConfig) {
                ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("norvela.cfg")));
            }

            QProcess p;
            const QString failure = RunDriver(p, dir.path(), QString::fromLatin1(box.box), QString::fromLatin1(signal));
            ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

            TqbXML xml;
            ASSERT_TRUE(xml.LoadFromFile(dir.filePath(QStringLiteral("norvela.xml"))));
            TqbXMLNode *section = xml.NodeByName(QStringLiteral("MainForm"), false);
            ASSERT_NE(section, nullptr);
            EXPECT_NE(section->NodeByName(QStringLiteral("FormPos"), false), nullptr);
        }
    }
}

// A session bus that takes the connection and never says a word: the window shows all the same,
// with the tray icon asked for or not, and SIGTERM ends the program.
TEST(StartupSignal, ABusThatNeverAnswersHoldsNothingUp)
{
    if (const QString missing = tests::MissingForProgramSandbox({"unshare", "Xvfb", "ip"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "tray icon on" : "tray icon off");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORVELA_EXE), dir.filePath(QStringLiteral("norvela"))));
        QFile cfg(dir.filePath(QStringLiteral("norvela.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write("<Norvela_Config><Params><Refresh>3600</Refresh><TimeOut>100</TimeOut></Params>"
                  "<Hosts><host address=\"127.0.0.1\" name=\"petla\"/></Hosts></Norvela_Config>");
        cfg.close();
        if (tray) {
            QFile settings(dir.filePath(QStringLiteral("norvela.xml")));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write(
                tests::Utf16(QStringLiteral("<MainForm><UserData><ShowInTray>T</ShowInTray></UserData></MainForm>")));
        }
        tests::SilentBus bus;
        ASSERT_FALSE(bus.Address().isEmpty());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(bus.Address()));
        p.setProcessEnvironment(env);
        const QString failure = RunDriver(p, dir.path(), QStringLiteral("Norvela"), QStringLiteral("TERM"));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_GT(bus.Connections(), 0) << "the bus was asked";
    }
}

} // namespace
