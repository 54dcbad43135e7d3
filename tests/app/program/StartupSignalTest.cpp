// The real program under a private X server: a termination signal while a start-up box is open
// (before the main window is on the screen) ends it as closing would: the box goes, the settings
// are written and the exit status is 0.
#include "qbXML/qbXML.h"
#include "tests/ProgramSandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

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

            // The example configuration names real hosts: the program runs in a network of its own.
            QProcess p;
            p.start(QStringLiteral("unshare"),
                    {QStringLiteral("--net"), QStringLiteral("bash"), QStringLiteral(DRIVER_SCRIPT), dir.path(),
                     QStringLiteral(XWINDOW_EXE), QString::fromLatin1(box.box), QString::fromLatin1(signal),
                     QStringLiteral("60")});
            ASSERT_TRUE(p.waitForFinished(240000));
            const QString out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
            const QString err = QString::fromLocal8Bit(p.readAllStandardError());
            ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
            // "exit STATUS MILLISECONDS": the time is for the record; a program that ignores the
            // signal is still running after the driver's patience and gives status 124.
            const QStringList fields = out.split(QLatin1Char(' '));
            ASSERT_EQ(fields.size(), 3) << out.toStdString() << err.toStdString();
            EXPECT_EQ(fields[1], "0") << out.toStdString();
            std::printf("%s during the %s box: ended after %s ms\n", signal, box.box, qPrintable(fields[2]));

            TqbXML xml;
            ASSERT_TRUE(xml.LoadFromFile(dir.filePath(QStringLiteral("norvela.xml"))));
            TqbXMLNode *section = xml.NodeByName(QStringLiteral("MainForm"), false);
            ASSERT_NE(section, nullptr);
            EXPECT_NE(section->NodeByName(QStringLiteral("FormPos"), false), nullptr);
        }
    }
}

} // namespace
