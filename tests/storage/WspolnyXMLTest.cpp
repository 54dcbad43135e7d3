// The shared settings document: lazy read, the key, and writing it back at program end.
#include "StorageTestSupport.h"
#include "tests/Requirements.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

// Exercises the process-wide settings document from before its first access to the write that
// WspolnyXML_Zakoncz() makes. Several tests seed the file, change nodes directly or run a form
// over them, then look at the file's raw bytes or text, or read values back after FreshStart.
// Because changes live in memory until the document is written, the file is checked only after one
// of those two calls. The last tests make that write fail, through an immutable file or a size
// limit, and check what is left on disk or what is reported.
TEST_F(StorageTest, NothingTouchesTheDiskUntilTheFirstAccess)
{
    WriteSettingsFile(QStringLiteral("<MainForm/>"));
    const QByteArray przed = Bajty();
    WspolnyXML()->SetKlucz(QStringLiteral("k"));
    WspolnyXML_Zakoncz(); // no access, so no document and no write
    EXPECT_EQ(Bajty(), przed);

    // With no file to begin with, an untouched document must not create one either.
    QFile::remove(Plik());
    FreshStart();
    WspolnyXML_Zakoncz();
    EXPECT_FALSE(QFile::exists(Plik()));
}

TEST_F(StorageTest, SectionInUpperCaseIsFoundAndWrittenBackInUpperCase)
{
    WriteSettingsFile(QStringLiteral("<MAINFORM><FORMPOS><WIDTH>333</WIDTH></FORMPOS></MAINFORM>"));
    {
        FormWithStorage f;
        f.ShowForm();
        EXPECT_EQ(f.OwnerForm->Width(), 333);
        f.CloseForm();
    }
    FreshStart();
    const QString t = Tekst();
    EXPECT_TRUE(t.contains(QStringLiteral("<MAINFORM>"))) << t.toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("<WIDTH>333</WIDTH>"))) << t.toStdString();
    // QString::contains is case-sensitive by default, so these two catch a mixed-case section
    // added beside the upper-case one.
    EXPECT_FALSE(t.contains(QStringLiteral("<MainForm>"))) << t.toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("<FormPos>"))) << t.toStdString();
}

TEST_F(StorageTest, ElementsNoStorageUsesSurviveARoundTrip)
{
    // Unknown content sits at three levels: a top-level element with an attribute, one beside
    // FormPos, and one inside it.
    WriteSettingsFile(QStringLiteral("<Inne a=\"1\"><x>y</x></Inne>"
                              "<MainForm><Obcy b=\"2\">tekst</Obcy><FormPos><Colour>7</Colour></FormPos></MainForm>"));
    {
        FormWithStorage f;
        f.ShowForm();
        f.CloseForm();
    }
    FreshStart();
    EXPECT_EQ(Wartosc(QStringLiteral("Inne\\x")), "y");
    EXPECT_EQ(WspolnyXML()->xml()->NodeByName(QStringLiteral("Inne"), false)->Attr()->AttrValueDf(QStringLiteral("a"), QString()), "1");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\Obcy")), "tekst");
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Colour")), "7");
    // The seeded file had no Width, so 300 shows that the form saved into the same FormPos that
    // still holds Colour.
    EXPECT_EQ(Wartosc(QStringLiteral("MainForm\\FormPos\\Width")), "300");
}

TEST_F(StorageTest, KeyAssignedAfterTheFirstAccessIsIgnored)
{
    // This is the first access, so the key set on the next line comes too late and the value is
    // written as plain text.
    WspolnyXML()->GetNode(QStringLiteral("MainForm"), tzUserData)->Nodes(QStringLiteral("V"))->SetValue("jawny");
    TQBDataStorageXml::UstawKlucz(QStringLiteral("tajne"));
    EXPECT_EQ(WspolnyXML()->Klucz(), "");
    FreshStart();
    EXPECT_TRUE(Tekst().contains(QStringLiteral("<V>jawny</V>")));
}

TEST_F(StorageTest, EncipheredFileRoundTripsAndAWrongKeyGivesDefaults)
{
    TQBDataStorageXml::UstawKlucz(QStringLiteral("zażółć"));
    {
        FormWithStorage f;
        f.ShowForm();
        f.OwnerForm->SetLeft(140);
        f.CloseForm();
    }
    FreshStart(QStringLiteral("zażółć"));
    EXPECT_FALSE(Tekst().contains(QStringLiteral("MainForm")));
    {
        // The starting geometry differs from the saved one in all four numbers, so a match can
        // only come from the file.
        FormWithStorage f(QStringLiteral("MainForm"), {5, 5, 50, 50});
        f.ShowForm();
        EXPECT_EQ(f.Geometria(), QRect(140, 80, 300, 200));
    }
    FreshStart(QStringLiteral("zly klucz"));
    // The starting values are also the expected ones: under a wrong key nothing stored, such as
    // the left edge of 140, may come through.
    FormWithStorage g(QStringLiteral("MainForm"), {5, 6, 50, 60});
    g.ShowForm();
    EXPECT_EQ(g.Geometria(), QRect(5, 6, 50, 60));
    EXPECT_EQ(g.ReadCount, 1);
}

TEST_F(StorageTest, MissingFolderIsCreatedOnWrite)
{
    const QString file = FDir.filePath(QStringLiteral("a/b/ustawienia.xml"));
    WspolnyXML_Zamien(std::make_unique<TQBDataStorageXml_WspolnyXML>(file));
    // Setting a value counts as an access; without one, WspolnyXML_Zakoncz() would write nothing
    // and create no folder.
    WspolnyXML()->GetGlobalNode()->SetValue(QStringLiteral("g"));
    WspolnyXML_Zakoncz();
    EXPECT_TRUE(QFileInfo(file).isFile());
}

namespace {

// Makes a file immutable (even for root) while alive. Without CAP_LINUX_IMMUTABLE (EPERM) or on a
// file system without the flag it cannot: Why() says which.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &file) : FPlik(file)
    {
        FOk = Ustaw(true);
        if (!FOk)
            FWhy = std::string("cannot make a file immutable: ") + std::strerror(errno);
    }
    // The flag must be cleared again, since an immutable file cannot be deleted with its folder.
    ~ReadOnlyFile()
    {
        if (FOk)
            Ustaw(false);
    }
    bool Ok() const { return FOk; }
    const std::string &Why() const { return FWhy; }

private:
    bool Ustaw(bool enable)
    {
        // Read-only access is enough for the ioctl calls, and an immutable file could not be
        // opened for writing when the flag has to be cleared.
        const int fd = ::open(QFile::encodeName(FPlik).constData(), O_RDONLY);
        if (fd < 0)
            return false;
        int flagi = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flagi) == 0;
        flagi = enable ? (flagi | FS_IMMUTABLE_FL) : (flagi & ~FS_IMMUTABLE_FL);
        // Skipped when the flags could not be read: flagi would still start from 0, and setting it
        // would wipe the file's other flags.
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flagi) == 0;
        // close() may change errno, which the constructor still needs for its message.
        const int error = errno;
        ::close(fd);
        errno = error;
        return ok;
    }
    QString FPlik;
    bool FOk = false;
    std::string FWhy;
};

// Limits the size of files this process may write; a write past it fails half-way.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t fileBytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // SIGXFSZ ends the process by default; ignored, it lets the oversized write return an
        // error. This comes before the limit is lowered.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = FOld;
        // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        lowered.rlim_cur = fileBytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler, so the default action is never in force under
        // the lowered limit.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

// A write that cannot happen leaves the old file whole and raises nothing.
TEST_F(StorageTest, WriteOverAFileThatCannotBeReplacedLeavesItAsItWas)
{
    WriteSettingsFile(QStringLiteral("<MainForm><FormPos><Width>333</Width></FormPos></MainForm>"));
    const QByteArray przed = Bajty();
    WspolnyXML()->GetNode(QStringLiteral("MainForm"), tzFormPoz)->Nodes("Width")->SetValue("444");
    // Locked only after seeding, which needs a writable file, and released when the test returns.
    ReadOnlyFile blokada(Plik());
    if (!blokada.Ok())
        GTEST_SKIP() << tests::Unmet(blokada.Why());
    EXPECT_NO_THROW(WspolnyXML_Zakoncz());
    EXPECT_EQ(Bajty(), przed);
}

// A write that fails half-way (a full disk, a size limit) must not cost the old settings.
TEST_F(StorageTest, WriteFailingHalfWayLeavesTheOldFileAsItWas)
{
    WriteSettingsFile(QStringLiteral("<MainForm><FormPos><Width>333</Width></FormPos></MainForm>"));
    const QByteArray przed = Bajty();
    // Each value with its V tags takes 14 characters, so 400 of them need at least 5600 bytes,
    // past the 4096 allowed below.
    for (int i = 0; i < 400; ++i)
        WspolnyXML()->GetNode(QStringLiteral("Sekcja%1").arg(i), tzUserData)->Nodes("V")->SetValue("wartosc");
    {
        FileSizeLimit limit(4096);
        EXPECT_NO_THROW(WspolnyXML_Zakoncz());
    }
    EXPECT_EQ(Bajty(), przed);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({"norvela.xml"})) << "no temporary file left";
}

// A failed save is told once: to the window's notice while it has one, else on standard error.
TEST_F(StorageTest, AFailedSaveIsToldOnce)
{
    for (const bool window : {true, false}) {
        SCOPED_TRACE(window ? "with the window's notice" : "on standard error");
        WriteSettingsFile(QStringLiteral("<MainForm/>"));
        for (int i = 0; i < 400; ++i)
            WspolnyXML()->GetNode(QStringLiteral("Sekcja%1").arg(i), tzUserData)->Nodes("V")->SetValue("wartosc");
        QStringList told;
        if (window)
            SetSettingsNotice([&told](const QString &text) { told << text; });
        testing::internal::CaptureStderr();
        {
            FileSizeLimit limit(4096);
            WspolnyXML_Zakoncz();
        }
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
        // The notice holds a reference to told, which ends with this pass, so it is removed before
        // an ASSERT can return early.
        SetSettingsNotice({});
        if (window) {
            EXPECT_EQ(said, "");
            ASSERT_EQ(told.size(), 1);
        } else {
            EXPECT_EQ(said.count(u'\n'), 1) << said.toStdString();
            // Puts the captured text where the notice would have put it, so both passes share the
            // check below.
            told << said;
        }
        EXPECT_TRUE(told.last().contains(QStringLiteral("The settings were not saved: Cannot write file \"%1\"").arg(Plik())))
            << told.last().toStdString();
        FreshStart();
    }
}
