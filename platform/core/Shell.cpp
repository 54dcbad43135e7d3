/*
 * Starts other programs detached, above all a text editor for a file. EditTextFile gets the id of
 * the desktop entry for text/plain, from g_mimeQuery if one is set and otherwise from xdg-mime,
 * and StartEditor finds the entry, reads it and turns its Exec value into a command. Where a step
 * fails, xdg-open gets the path instead. Both ways end in StartDetached, where g_starter, if set,
 * replaces the real start.
 */
#include "platform/core/Shell.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

namespace platform {
namespace {

bool RealStart(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}

// A local script reading a few files; past this it is given up for xdg-open.
constexpr int kMimeQueryPatienceMs = 5000;

// Asks xdg-mime in the background and hands its answer (empty on any failure) to `then` from the
// event loop, so the window never waits for it.
void AskMimeDefault(const QString &mimeType, std::function<void(const QString &)> then)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // The process below needs an application object as parent and for its event loop. Without one,
    // or without the tool, `then` runs before this function returns.
    if (tool.isEmpty() || !QCoreApplication::instance()) {
        then({});
        return;
    }
    auto *p = new QProcess(QCoreApplication::instance());
    // Disconnecting first lets `then` run once at most, whatever the process still signals. The
    // process is emitting a signal at this point, so it is deleted later from the event loop, not
    // here.
    auto answer = [p, then = std::move(then)](const QString &id) {
        p->disconnect();
        p->deleteLater();
        then(id);
    };
    QObject::connect(p, &QProcess::finished, p, [p, answer](int code, QProcess::ExitStatus status) {
        QString id;
        if (status == QProcess::NormalExit && code == 0)
            id = QString::fromLocal8Bit(p->readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
        answer(id);
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [answer](QProcess::ProcessError error) {
        // A process that failed to start emits no finished signal, so it is answered here. After a
        // crash finished still comes, and answering here too would be one answer too many.
        if (error == QProcess::FailedToStart)
            answer({});
    });
    // Killing makes the process finish with CrashExit, which gives the empty answer above. With p
    // as context the timer does nothing once p is deleted.
    QTimer::singleShot(kMimeQueryPatienceMs, p, [p] { p->kill(); });
    p->start(tool, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
}

TProcessStarter g_starter;
TMimeDefaultQuery g_mimeQuery;

// Key=value pairs of the [Desktop Entry] group.
struct TDesktopEntry {
    QString Exec;
    bool Terminal = false;
    bool Hidden = false;
    bool Found = false;
};

QString FindDesktopFile(const QString &id)
{
    QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    // An id "vendor-app.desktop" may also stand for "vendor/app.desktop".
    for (qsizetype dash = id.indexOf(QLatin1Char('-')); file.isEmpty() && dash > 0;
         dash = id.indexOf(QLatin1Char('-'), dash + 1)) {
        QString sub = id;
        sub[dash] = QLatin1Char('/');
        file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, sub);
    }
    return file;
}

TDesktopEntry ReadDesktopEntry(const QString &fileName)
{
    TDesktopEntry entry;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header ends the reading of keys, so the Exec of an additional action
            // group does not replace the main one.
            inGroup = line == QLatin1String("[Desktop Entry]");
            entry.Found = entry.Found || inGroup;
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Keys must match exactly, and a repeated key overrides the earlier value. Exec stays raw
        // here; its escapes are resolved in DesktopExecCommand.
        if (key == QLatin1String("Exec"))
            entry.Exec = value;
        else if (key == QLatin1String("Terminal"))
            entry.Terminal = value == QLatin1String("true");
        else if (key == QLatin1String("Hidden"))
            entry.Hidden = value == QLatin1String("true");
    }
    return entry;
}

// The escapes every desktop-entry string value may hold.
QString UnescapeValue(const QString &value)
{
    QString out;
    // An unknown escape keeps its backslash, because SplitExec has a second level of escapes to
    // resolve: "a\\$b" in the file becomes "a\$b" here and a$b there. A lone backslash at the end
    // stays too.
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        if (c == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (c == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (c == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (c == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + QString(c);
    }
    return out;
}

// One word of the Exec value: its text, and whether any of it was quoted.
struct TWord {
    QString Text;
    bool Quoted = false;
};

// Splits at blanks outside quotes and returns false for a quote left open. A quote does not end a
// word: a"b c"d is the one word ab cd, marked as quoted throughout.
bool SplitExec(const QString &exec, QList<TWord> &words)
{
    TWord word;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a backslash escapes just these four characters; before any other
                // it is ordinary text.
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
                       QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                word.Text += exec[++i];
            } else {
                word.Text += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words.append(word);
            word = {};
            inWord = false;
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            // Set here as well, so that "" yields an empty word instead of vanishing.
            inWord = true;
            word.Quoted = true;
        } else {
            word.Text += c;
            inWord = true;
        }
    }
    if (inQuotes)
        return false;
    if (inWord)
        words.append(word);
    return true;
}

} // namespace

// Returns the previous starter, so that a caller can put it back; an empty one brings back the
// real start.
TProcessStarter SetProcessStarter(TProcessStarter starter)
{
    std::swap(starter, g_starter);
    return starter;
}

TMimeDefaultQuery SetMimeDefaultQuery(TMimeDefaultQuery query)
{
    std::swap(query, g_mimeQuery);
    return query;
}

bool StartDetached(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    return g_starter ? g_starter(program, arguments) : RealStart(program, arguments);
}

bool OpenWithDesktop(const QString &fileOrUrl)
{
    return StartDetached(QStringLiteral("xdg-open"), {fileOrUrl});
}

QStringList DesktopExecCommand(const QString &exec, const QString &path)
{
    QList<TWord> words;
    // The order matters: the escapes of the file format go first, then the quoting of the command
    // line.
    if (!SplitExec(UnescapeValue(exec), words))
        return {};
    QStringList command;
    bool namedFile = false;
    for (const TWord &word : words) {
        if (word.Quoted) {
            // Field codes have no meaning inside quotes.
            command << word.Text;
            continue;
        }
        QString arg;
        bool dropped = false;
        for (qsizetype i = 0; i < word.Text.size(); ++i) {
            // A percent sign at the very end has no code after it and is kept as text.
            if (word.Text[i] != QLatin1Char('%') || i + 1 == word.Text.size()) {
                arg += word.Text[i];
                continue;
            }
            const QChar code = word.Text[++i];
            if (QStringLiteral("fFuU").contains(code)) {
                // The first file code of the whole command takes the path and later ones add
                // nothing: "app %f --x=%u" on /a gives app, /a and --x=.
                if (!namedFile)
                    arg += path;
                namedFile = true;
            } else if (code == QLatin1Char('%')) {
                arg += QLatin1Char('%');
            } else {
                dropped = true;   // %i %c %k and the deprecated codes
            }
        }
        // A word that held nothing but a dropped code disappears, so "app %i %f" does not pass an
        // empty argument; "--x=%c" stays as --x=.
        if (!arg.isEmpty() || !dropped)
            command << arg;
    }
    if (command.isEmpty() || command.first().isEmpty())
        return {};
    // An Exec without a file code still has to open the file, so "ed -w" on /a gives ed, -w and
    // /a.
    if (!namedFile)
        command << path;
    return command;
}

namespace {

// The editor of desktop entry `id` on path, else xdg-open.
bool StartEditor(const QString &id, const QString &path)
{
    if (!id.isEmpty()) {
        const QString file = FindDesktopFile(id);
        // No file, or one that cannot be opened, leaves Found false and leads to xdg-open.
        const TDesktopEntry entry = file.isEmpty() ? TDesktopEntry{} : ReadDesktopEntry(file);
        if (entry.Found && !entry.Hidden && !entry.Terminal) {
            QStringList command = DesktopExecCommand(entry.Exec, path);
            if (!command.isEmpty()) {
                const QString program = command.takeFirst();
                // If the editor cannot be started, control falls through to xdg-open as well.
                if (StartDetached(program, command))
                    return true;
            }
        }
    }
    return OpenWithDesktop(path);
}

} // namespace

bool EditTextFile(const QString &path)
{
    // With a query set, the work is done in place and the result tells whether a program was
    // started.
    if (g_mimeQuery)
        return StartEditor(g_mimeQuery(QStringLiteral("text/plain")), path);
    // The path is captured by value because the answer may come after this function has returned.
    // For the same reason true says nothing about the start itself; the result of StartEditor is
    // dropped.
    AskMimeDefault(QStringLiteral("text/plain"), [path](const QString &id) { StartEditor(id, path); });
    return true;
}

} // namespace platform
