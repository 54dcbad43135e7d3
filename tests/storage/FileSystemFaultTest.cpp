// The settings file and the configuration example against a hostile file system: a small tmpfs in
// a mount namespace of a child process, filled up or locked down in the ways a user's disk can be.
// Whatever fails, the old bytes stay and no temporary file is left.
#include "StorageTestSupport.h"
#include "tests/PrivateTmpfs.h"

#include "config/Konfig.h"
#include "platform/core/Errors.h"
#include "config/ConfigNotice.h"
#include "tests/Requirements.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using tests::Fill;
using tests::InPrivateTmpfs;

namespace {

const QString kApp = QStringLiteral("app");   // the program's folder inside the tmpfs

// What a case left behind, carried from the child to the test as a stream.
struct Outcome {
    QString Error;           // the text of what the operation raised, empty when nothing
    bool Exists = false;
    bool SymLink = false;    // the name is still a symbolic link
    QByteArray Bytes;        // the file (through the link) afterwards
    quint32 Mode = 0;
    quint32 Owner = 0;
    QStringList Leftovers;   // anything in the folder that was not there before the write
    QStringList Told;        // what the settings store told of a failed save
};

QDataStream &operator<<(QDataStream &s, const Outcome &o)
{
    return s << o.Error << o.Exists << o.SymLink << o.Bytes << o.Mode << o.Owner << o.Leftovers << o.Told;
}
QDataStream &operator>>(QDataStream &s, Outcome &o)
{
    return s >> o.Error >> o.Exists >> o.SymLink >> o.Bytes >> o.Mode >> o.Owner >> o.Leftovers >> o.Told;
}

QByteArray Utf16WithMark(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

const QByteArray kOldSettings = Utf16WithMark(
    QStringLiteral("<?xml version=\"1.0\"?>\r\n<MainForm><FormPos><Width>333</Width></FormPos></MainForm>\r\n"
                   "<InnyProgram><UserData><V>zostaje</V></UserData></InnyProgram>\r\n"));
const QByteArray kOldConfig = Utf16WithMark(
    QStringLiteral("<Norvela_Config><Hosts><host address=\"127.0.0.1\" name=\"lo\"/></Hosts></Norvela_Config>"));
// Written into the settings document: more than the room left on a nearly full disk, less than
// what a stream buffers before it writes.
const QString kMarker = QStringLiteral("Nowe") + QString(5000, u'x');

enum class Writer { Settings, Config };
enum class Existing { None, File, SymLink, Dangling };
enum class Expect { Old, New, None };

struct FaultCase {
    const char *Name;
    Writer Which;
    Existing Before;
    int FreeKb;              // room left on the disk; -1 leaves it empty
    mode_t FileMode;
    mode_t FolderMode;
    bool AsUser;             // without root's override of file permissions
    bool OtherOwner;         // the old file belongs to someone else
    Expect After;
    bool Raises;             // the operation itself raises (the settings store never does on writing)
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.Name;
}

QString FileName(Writer w)
{
    return w == Writer::Settings ? QStringLiteral("norvela.xml") : QStringLiteral("norvela.cfg");
}

constexpr uid_t kOtherOwner = 4321;

// The child's part: lay out the case, run the writer, look at what is there afterwards.
QByteArray RunCase(const QString &root, const FaultCase &c)
{
    const QString dir = root + u'/' + kApp;
    QDir().mkpath(dir);
    const QString name = dir + u'/' + FileName(c.Which);
    const QString real = root + QStringLiteral("/elsewhere/") + FileName(c.Which);
    const QByteArray old = c.Which == Writer::Settings ? kOldSettings : kOldConfig;
    if (c.Before != Existing::None) {
        QDir().mkpath(root + QStringLiteral("/elsewhere"));
        const QString target = c.Before == Existing::File ? name : real;
        if (c.Before != Existing::Dangling) {
            QFile f(target);
            f.open(QIODevice::WriteOnly);
            f.write(old);
            f.close();
            ::chmod(QFile::encodeName(target).constData(), c.FileMode);
            if (c.OtherOwner)
                [[maybe_unused]] const int r = ::chown(QFile::encodeName(target).constData(), kOtherOwner, kOtherOwner);
        }
        if (c.Before != Existing::File)
            QFile::link(real, name);
    }
    const QStringList before = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    if (c.FreeKb >= 0)
        Fill(root, c.FreeKb);
    ::chmod(QFile::encodeName(dir).constData(), c.FolderMode);

    Outcome o;
    {
        std::optional<WithoutPermissionOverride> user;
        if (c.AsUser)
            user.emplace();
        try {
            if (c.Which == Writer::Settings) {
                SetSettingsNotice([&o](const QString &text) { o.Told << text; });
                TQBDataStorageXml_WspolnyXML store(name);
                try {
                    store.GetNode(QStringLiteral("Nowa"), tzUserData)->Nodes(QStringLiteral("V"))->SetValue(kMarker);
                } catch (const std::exception &e) {
                    o.Error = QString::fromUtf8(e.what());
                }
                store.Zapisz();
            } else {
                SetConfigNotice([](const QString &) {});
                TKonfig konfig;
                konfig.CzytajZPliku(name);
            }
        } catch (const std::exception &e) {
            o.Error = QString::fromUtf8(e.what());
        }
    }
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    const QFileInfo info(name);
    o.SymLink = info.isSymLink();
    o.Exists = info.exists();
    struct stat st{};
    if (::stat(QFile::encodeName(name).constData(), &st) == 0) {
        o.Mode = st.st_mode & 07777;
        o.Owner = st.st_uid;
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            o.Bytes = f.readAll();
    }
    for (const QString &e : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System))
        if (!before.contains(e) && e != FileName(c.Which))
            o.Leftovers << e;
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << o;
    return out;
}

class FileSystemFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileSystemFaults, OldBytesSurviveAndNoTemporaryFileIsLeft)
{
    const FaultCase &c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString skip;
    const QByteArray answer = InPrivateTmpfs(root.path(), 256, [&] { return RunCase(root.path(), c); }, skip);
    if (!skip.isEmpty())
        GTEST_SKIP() << tests::Unmet(skip.toStdString());
    Outcome o;
    QDataStream s(answer);
    s >> o;
    ASSERT_EQ(s.status(), QDataStream::Ok);

    EXPECT_EQ(!o.Error.isEmpty(), c.Raises) << o.Error.toStdString();
    EXPECT_EQ(o.Leftovers, QStringList()) << "no temporary file is left";
    EXPECT_EQ(o.SymLink, c.Before == Existing::SymLink || c.Before == Existing::Dangling);
    const QByteArray old = c.Which == Writer::Settings ? kOldSettings : kOldConfig;
    switch (c.After) {
    case Expect::Old:
        EXPECT_EQ(o.Bytes, old);
        break;
    case Expect::None:
        EXPECT_FALSE(o.Exists);
        break;
    case Expect::New:
        if (c.Which == Writer::Settings) {
            EXPECT_TRUE(o.Bytes.contains(Utf16WithMark(kMarker).mid(2)));
            EXPECT_TRUE(o.Bytes.contains(Utf16WithMark(QStringLiteral("zostaje")).mid(2)));
        } else {
            EXPECT_TRUE(o.Bytes.contains(Utf16WithMark(QStringLiteral("192.168.1.1")).mid(2)));
        }
        break;
    }
    if (o.Exists) {
        EXPECT_EQ(o.Mode, c.Before == Existing::None || c.Before == Existing::Dangling ? 0644u : quint32(c.FileMode));
    }
    if (c.OtherOwner) {
        EXPECT_EQ(o.Owner, kOtherOwner);
    }
    // A save that was tried and failed says so once; a file that could not be read is not saved.
    const bool saveFailed = c.Which == Writer::Settings && c.After == Expect::Old && !c.Raises;
    ASSERT_EQ(o.Told.size(), saveFailed ? 1 : 0) << o.Told.join(u'|').toStdString();
    if (saveFailed) {
        EXPECT_TRUE(o.Told[0].contains(QStringLiteral("norvela.xml"))) << o.Told[0].toStdString();
    }
}

constexpr int kRoomy = -1;
// clang-format off
const FaultCase kFaultCases[] = {
    // name                          writer            before              free    file   folder user   other  after         raises
    {"SettingsFullDisk",             Writer::Settings, Existing::File,     0,      0644,  0755,  false, false, Expect::Old,  false},
    {"SettingsFourKbFree",           Writer::Settings, Existing::File,     4,      0644,  0755,  false, false, Expect::Old,  false},
    {"SettingsEightKbFree",          Writer::Settings, Existing::File,     8,      0644,  0755,  false, false, Expect::Old,  false},
    {"SettingsReadOnlyFolder",       Writer::Settings, Existing::File,     kRoomy, 0644,  0555,  true,  false, Expect::New,  false},
    {"SettingsReadOnlyFolderFull",   Writer::Settings, Existing::File,     4,      0644,  0555,  true,  false, Expect::Old,  false},
    {"SettingsReadOnlyFile",         Writer::Settings, Existing::File,     kRoomy, 0444,  0755,  true,  false, Expect::Old,  false},
    {"SettingsReadOnlyFileOfRoot",   Writer::Settings, Existing::File,     kRoomy, 0444,  0755,  false, true,  Expect::New,  false},
    {"SettingsUnreadableFile",       Writer::Settings, Existing::File,     kRoomy, 0200,  0755,  true,  false, Expect::Old,  true},
    {"SettingsThroughSymLink",       Writer::Settings, Existing::SymLink,  kRoomy, 0640,  0755,  false, false, Expect::New,  false},
    {"SettingsSymLinkFullDisk",      Writer::Settings, Existing::SymLink,  0,      0640,  0755,  false, false, Expect::Old,  false},
    {"ConfigExampleFullDisk",        Writer::Config,   Existing::None,     0,      0,     0755,  false, false, Expect::None, true},
    {"ConfigExampleReadOnlyFolder",  Writer::Config,   Existing::None,     kRoomy, 0,     0555,  true,  false, Expect::None, true},
    {"ConfigExampleThroughSymLink",  Writer::Config,   Existing::Dangling, kRoomy, 0,     0755,  false, false, Expect::New,  false},
    {"ConfigUnreadableFile",         Writer::Config,   Existing::File,     kRoomy, 0200,  0755,  true,  false, Expect::Old,  true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, FileSystemFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.Name); });

} // namespace
