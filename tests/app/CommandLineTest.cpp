// What the program answers on its command line, and its icon.
#include "about/QBMarvoAboutDialog_Form.h"
#include "app/AppIcon.h"
#include "app/CommandLine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// What one call answered. An empty status means that the arguments held no option to answer;
// otherwise it is the exit code.
struct Answer {
    std::optional<int> status;
    QString out;
    QString err;
};

// Returns what was written through f and closes it, so the caller must not use f again. The rewind
// goes back to the start and is also the repositioning that C requires between writing to a stream
// and reading from it.
QString ReadAll(std::FILE *f)
{
    std::rewind(f);
    QByteArray bytes;
    char buf[4096];
    // fread returns 0 at the end or on an error, and either ends the loop. The last chunk is
    // usually short, so n and not the buffer size is appended.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        bytes.append(buf, qsizetype(n));
    std::fclose(f);
    return QString::fromLocal8Bit(bytes);
}

// Calls AnswerCommandLine inside the test process, with temporary files in place of standard
// output and standard error. The arguments come without the program name, which is put in front as
// argv[0]. exe is the file whose version is reported; the default is the real program, since this
// test program has no version block.
Answer Ask(std::vector<const char *> args, const QString &exe = QStringLiteral(NORVELA_EXE))
{
    args.insert(args.begin(), "norvela");
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    Answer a;
    a.status = AnswerCommandLine(int(args.size()), args.data(), exe, out, err);
    a.out = ReadAll(out);
    a.err = ReadAll(err);
    return a;
}

// The literals are joined at compile time, so NORVELA_VERSION has to be a string literal.
const QString kVersionText = QStringLiteral("Norvela " NORVELA_VERSION "\nCopyright (c) Norvela Project\n");

TEST(CommandLine, OtherArgumentsAreIgnoredSilently)
{
    // Near misses are included on purpose: the options match only in full and in lower case, so
    // "--versions", "-version" and "--HELP" get no status and no output.
    const std::vector<std::vector<const char *>> cases = {
        {}, {"-x"}, {"hosts.cfg", "-platform"}, {"--versions"}, {"-version"}, {"--HELP"}, {"-h"}, {""}};
    for (const auto &args : cases) {
        const Answer a = Ask(args);
        // The first case has no arguments, hence no args[0] to print.
        EXPECT_FALSE(a.status.has_value()) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(a.out.isEmpty());
        EXPECT_TRUE(a.err.isEmpty());
    }
}

// The option is looked for along the whole line, so an unknown argument in front does not hide it.
TEST(CommandLine, VersionAndHelpAnswerOnStandardOutput)
{
    struct Case {
        std::vector<const char *> args;
        bool help;
    } cases[] = {
        {{"--version"}, false},
        {{"junk", "--version"}, false},
        {{"--help"}, true},
        {{"--help", "--version"}, true}, // the first of the two counts
        {{"--version", "--help"}, false},
    };
    for (const Case &c : cases) {
        const Answer a = Ask(c.args);
        // Stops here on an empty status, which must not be dereferenced below.
        ASSERT_TRUE(a.status.has_value());
        EXPECT_EQ(*a.status, 0);
        EXPECT_TRUE(a.err.isEmpty()) << a.err.toStdString();
        if (c.help) {
            EXPECT_TRUE(a.out.startsWith("Usage: norvela [--metrics-listen ADDRESS:PORT] [--version | --help]\n")) << a.out.toStdString();
            EXPECT_TRUE(a.out.contains("norvela.cfg") && a.out.contains("norvela(1)")) << a.out.toStdString();
        } else {
            EXPECT_EQ(a.out, kVersionText);
        }
    }
}

TEST(CommandLine, VersionOfAFileWithoutVersionBlockIsAnError)
{
    // This test program carries no version block; a missing file has none either.
    for (const QString &exe : {QCoreApplication::applicationFilePath(), QStringLiteral("/nonexistent/norvela")}) {
        // The failure gives status 1, leaves standard output empty and names the file on standard
        // error.
        const Answer a = Ask({"--version"}, exe);
        ASSERT_TRUE(a.status.has_value());
        EXPECT_EQ(*a.status, 1);
        EXPECT_TRUE(a.out.isEmpty());
        EXPECT_TRUE(a.err.contains(exe)) << a.err.toStdString();
    }
}

// The real program answers without a display: the options come before any window system is
// asked for (with the X platform forced and no display, creating the application would abort).
TEST(CommandLine, ProgramAnswersWithoutADisplay)
{
    for (const char *option : {"--version", "--help"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(NORVELA_EXE), {QString::fromLatin1(option)});
        // Also false when the program could not be started, so the exit checks below are reached
        // only after a real run.
        ASSERT_TRUE(p.waitForFinished(60000)) << option;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << option;
        EXPECT_EQ(p.exitCode(), 0) << option;
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (QByteArray(option) == "--version")
            EXPECT_EQ(out, kVersionText);
        else
            EXPECT_TRUE(out.startsWith("Usage: norvela")) << out.toStdString();
        EXPECT_TRUE(p.readAllStandardError().isEmpty()) << option;
    }
}

TEST(AppIcon, EverySizeIsBuiltInAndTheAboutWindowShowsIt)
{
    const QIcon icon = NorvelaIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int n : {16, 22, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(n, n))) << n;

    // The window icon belongs to the whole application, so it is saved here and put back for later
    // tests.
    const QIcon saved = QApplication::windowIcon();
    QApplication::setWindowIcon(icon);
    {
        TMarvoAboutForm form;
        // Runs the form's creation step without showing the window; the application icon has to be
        // in place by then.
        form.DoCreate();
        // QPixmap has no comparison by content, so both sides are turned into images.
        EXPECT_EQ(form.Ikona->pixmap().toImage(), icon.pixmap(32, 32).toImage());
    }
    QApplication::setWindowIcon(saved);
}

} // namespace
