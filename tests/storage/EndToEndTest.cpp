// The real program, started twice as a new user would start it: the window closed after being
// moved and resized comes back there, and the settings file holds the expected layout.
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

// Loopback only: the program may run nowhere else, and inside its own network namespace.
const char kKonfiguracja[] =
    "<Norvela_Config><Params><Refresh>60</Refresh><TimeOut>100</TimeOut></Params>"
    "<Hosts><host address=\"127.0.0.1\" name=\"petla\"/></Hosts><HostNames/></Norvela_Config>";

} // namespace

TEST(EndToEnd, WindowReopensWhereItWasClosed)
{
    if (const QString missing = tests::MissingForProgramSandbox({"unshare", "Xvfb", "ip"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program finds its files by its own path, so it runs from a copy in the folder.
    const QString program = dir.filePath(QStringLiteral("norvela"));
    if (::link(NORVELA_EXE, QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(NORVELA_EXE), program));
    }
    {
        QFile cfg(dir.filePath(QStringLiteral("norvela.cfg")));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(kKonfiguracja);
    }

    QProcess p;
    p.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("bash"), QStringLiteral(DRIVER_SCRIPT),
                                        dir.path(), program, QStringLiteral(XWINDOW_EXE), "210", "130", "260", "330"});
    ASSERT_TRUE(p.waitForFinished(180000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(out.trimmed(), "reopened 210 130 260 330") << err.toStdString();

    TqbXML xml;
    ASSERT_TRUE(xml.LoadFromFile(dir.filePath(QStringLiteral("norvela.xml"))));
    TqbXMLNode *sekcja = xml.NodeByName(QStringLiteral("MainForm"), false);
    ASSERT_NE(sekcja, nullptr);
    ASSERT_EQ(sekcja->Count(), 3);
    EXPECT_EQ(sekcja->NodeByIndex(0)->Name(), "FormPos");
    EXPECT_EQ(sekcja->NodeByIndex(1)->Name(), "Comp");
    EXPECT_EQ(sekcja->NodeByIndex(1)->Count(), 0);
    EXPECT_EQ(sekcja->NodeByIndex(2)->Name(), "UserData");
    EXPECT_EQ(sekcja->NodeByIndex(2)->Count(), 0);
    TqbXMLNode *formPos = sekcja->NodeByIndex(0);
    const QStringList names = {"Width", "Height", "Top", "Left", "State", "SkalaFormy"};
    const QStringList values = {"260", "330", "130", "210", "0", "100"};
    ASSERT_EQ(formPos->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(formPos->NodeByIndex(i)->Name(), names[i]);
        EXPECT_EQ(formPos->NodeByIndex(i)->Value(), values[i]) << names[i].toStdString();
    }
    EXPECT_EQ(xml.NodeByName(QStringLiteral("global"), false), nullptr);
}
