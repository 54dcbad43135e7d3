/*
 * Checks how the platform layer turns a desktop entry's Exec line into an argument list, and how
 * EditTextFile finds and starts an editor. The fixture points XDG_DATA_HOME at a temporary folder
 * and replaces both the process starter and the MIME query with recording functions, so a test
 * writes entries, names a default and reads back what would have been started. The last test puts
 * the real query back and runs it against a fake xdg-mime script that a pipe holds up.
 */
#include "platform/core/Shell.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The spaces are deliberate: a command line joined and split again would break this path into
// several arguments.
const QString kPath = QStringLiteral("/home/j k/My Files/norvela.cfg");

TEST(Shell, DesktopExecCommandKeepsThePathOneArgument)
{
    // A command with no file code gets the path appended, a second %f leaves an empty argument,
    // and an open quote or a line without a program gives an empty list.
    const struct {
        const char *exec;
        QStringList expected;
    } cases[] = {
        {"gedit %U", {"gedit", kPath}},
        {"mousepad %F", {"mousepad", kPath}},
        {"kate -b %U %i %c %k", {"kate", "-b", kPath}},
        {"\"/opt/my editor/ed\" --new %f", {"/opt/my editor/ed", "--new", kPath}},
        {"editor", {"editor", kPath}},
        {"editor --file=%f", {"editor", "--file=" + kPath}},
        {"ed \"100%\" 50%% %f %f", {"ed", "100%", "50%", kPath, ""}},
        // The file holds: sh -c "echo \\\\$x \\"q\\"" %f (string escapes first, then quoting).
        {"sh -c \"echo \\\\\\\\$x \\\\\"q\\\\\"\" %f", {"sh", "-c", "echo \\$x \"q\"", kPath}},
        {"\"unterminated %f", {}},
        {"%i", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopExecCommand(QString::fromUtf8(c.exec), kPath), c.expected) << c.exec;
}

struct ShellFixture : ::testing::Test {
    QTemporaryDir home;
    // Read while the fixture is constructed, before SetUp overwrites the variable. A null array
    // means it was not set at all, which TearDown keeps apart from set but empty.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    QList<QStringList> started;
    QString mimeDefault;
    QStringList mimeAsked;

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath("applications/vendor");
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        SetProcessStarter([this](const QString &program, const QStringList &args) {
            started << (QStringList{program} + args);
            return true;
        });
        SetMimeDefaultQuery([this](const QString &mime) {
            mimeAsked << mime;
            return mimeDefault;
        });
    }
    void TearDown() override
    {
        // The starter and the query capture this fixture, so they must be gone before it is
        // destroyed.
        SetProcessStarter({});
        SetMimeDefaultQuery({});
        if (savedDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }
    // Writes an entry below the folder made in SetUp; the file is flushed and closed on return,
    // before EditTextFile looks for it.
    void Entry(const QString &name, const QByteArray &body)
    {
        QFile f(home.path() + "/applications/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
};

TEST_F(ShellFixture, EditTextFileStartsTheTextEditorOfTheDesktop)
{
    // The Exec line of the action group comes first, so a reader that ignores group names would
    // start "wrong".
    Entry("test-editor.desktop", "[Desktop Action new]\nExec=wrong %f\n"
                                 "[Desktop Entry]\nName=Ed\n# comment\nExec=myedit --new-window %F\n");
    mimeDefault = "test-editor.desktop";
    EXPECT_TRUE(EditTextFile(kPath));
    EXPECT_EQ(mimeAsked, QStringList{"text/plain"});
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0], (QStringList{"myedit", "--new-window", kPath}));

    // A vendor prefix may stand for a sub-folder.
    started.clear();
    Entry("vendor/pad.desktop", "[Desktop Entry]\nExec=pad %U\n");
    mimeDefault = "vendor-pad.desktop";
    EditTextFile(kPath);
    EXPECT_EQ(started.value(0), (QStringList{"pad", kPath}));
}

TEST_F(ShellFixture, EditTextFileFallsBackToXdgOpen)
{
    Entry("term.desktop", "[Desktop Entry]\nExec=vim %F\nTerminal=true\n");
    Entry("hidden.desktop", "[Desktop Entry]\nExec=gone %F\nHidden=true\n");
    Entry("broken.desktop", "[Desktop Entry]\nExec=\"open quote %F\n");
    // No default, an id without a file, a terminal program, a hidden entry and an unparsable Exec
    // line must each end at xdg-open.
    for (const char *id : {"", "missing.desktop", "term.desktop", "hidden.desktop", "broken.desktop"}) {
        started.clear();
        mimeDefault = id;
        EditTextFile(kPath);
        EXPECT_EQ(started.value(0), (QStringList{"xdg-open", kPath})) << id;
    }
    // When the editor cannot be started the desktop gets its chance too.
    Entry("ed.desktop", "[Desktop Entry]\nExec=ed %f\n");
    mimeDefault = "ed.desktop";
    started.clear();
    // Reports failure for "ed" alone, so started holds the failed attempt at 0 and xdg-open at 1.
    SetProcessStarter([this](const QString &program, const QStringList &args) {
        started << (QStringList{program} + args);
        return program != "ed";
    });
    EXPECT_TRUE(EditTextFile(kPath));
    EXPECT_EQ(started.value(1), (QStringList{"xdg-open", kPath}));
}

// The real association query runs beside the event loop: the call returns before xdg-mime has
// answered, and the editor starts once it has.
TEST_F(ShellFixture, EditTextFileDoesNotWaitForTheAssociation)
{
    SetMimeDefaultQuery({});
    const QString bin = home.path() + "/bin", fifo = home.path() + "/answer";
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        // The inner block closes the script before it is run; Linux refuses to execute a file that
        // is still open for writing.
        QFile tool(bin + "/xdg-mime");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n[ \"$*\" = \"query default text/plain\" ] || exit 1\nread id < \"$0.fifo\"\necho \"$id\"\n");
        ASSERT_TRUE(tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }
    // The script opens "$0.fifo", its own path plus a suffix, so this link leads it to the pipe.
    ASSERT_TRUE(QFile::link(fifo, bin + "/xdg-mime.fifo"));
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ":" + savedPath);
    Entry("test-editor.desktop", "[Desktop Entry]\nExec=myedit %F\n");

    EXPECT_TRUE(EditTextFile(kPath));
    EXPECT_TRUE(started.isEmpty()) << "nothing starts before the answer";
    // The answer comes only now, while the event loop runs. Held open for reading and writing,
    // the pipe keeps it until the tool reads, whenever it gets there.
    const int answer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(answer, 0);
    // The 20 bytes are the 19 characters of the id and the newline that ends the script's read.
    ASSERT_EQ(::write(answer, "test-editor.desktop\n", 20), 20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !started.isEmpty(); }, 60000));
    ::close(answer);
    EXPECT_EQ(started.value(0), (QStringList{"myedit", kPath}));
    qputenv("PATH", savedPath);
}

} // namespace
