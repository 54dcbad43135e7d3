/*
 * Runs the configuration through real files in a temporary folder: text goes to disk,
 * TKonfig::CzytajZPliku reads it, and Describe turns the model into lines to compare. The fixture
 * gathers the notices given on the way, so a test checks both what was read and what the user was
 * told. Reading goes one of three ways: a file that exists replaces what the model holds, a
 * missing one adds the example and writes it all out, and one that cannot be opened raises and
 * leaves the model alone. Two tests also pass the model through TqbXML nodes to see what is
 * written back.
 */
#include "config/Konfig.h"
#include "config/ConfigNotice.h"
#include "tests/config/QtPrint.h"
#include "tests/Utf16.h"

#include "platform/core/Errors.h"
#include "qbXML/qbXML.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tests::Utf16;

namespace {

// ASSERT_* needs a function that returns void, and a failure leaves just this helper: the calling
// test runs on with the failure recorded.
void WriteFileBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ReadFileBytes(const QString &name)
{
    // A file that cannot be opened gives the same empty array as an empty file, so a test that
    // compares two files has to check first that the expected one holds bytes.
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The model in one line per entry, easy to compare and to read in a failure.
QStringList Describe(const TKonfig &k)
{
    QStringList out;
    out << QStringLiteral("Refresh=%1 TimeOut=%2").arg(k.Params().Refresh.load()).arg(k.Params().TimeOut.load());
    // Tried kind by kind: an entry of a fourth kind would add no line and go unseen in the
    // comparisons.
    for (const auto &e : k.Hosts()) {
        if (auto *t = dynamic_cast<const TKonfigHost_Text *>(e.get()))
            out << QStringLiteral("text ") + t->Tekst;
        else if (auto *h = dynamic_cast<const TKonfigHost_Host *>(e.get()))
            out << QStringLiteral("host ") + h->Host + u'|' + h->Nazwa;
        else if (auto *r = dynamic_cast<const TKonfigHost_IPRange *>(e.get()))
            out << QStringLiteral("range ") + r->Range;
    }
    // Names come after all host entries, whichever list was filled first, and expected lists have
    // to keep to that order.
    for (const auto &n : k.HostNames())
        out << QStringLiteral("name ") + n->Host + u'|' + n->Nazwa;
    return out;
}

// Four host entries, then the one name. A test below takes them apart by place, mid(0, 4) for the
// hosts and [4] for the name, so a new entry has to move those numbers too.
const QStringList ExampleEntries = {
    "host www.example.com|example",
    "host 192.168.1.1|router",
    "text Zakres portów:",
    "range 192.168.1.100-192.168.1.105",
    "name 192.168.1.102|komputer",
};

// Each test gets its own folder, removed with the fixture, and an empty list of notices. The file
// norvela.cfg does not exist until a test writes it, so a bare CzytajZPliku(Plik()) takes the way
// of the missing file.
class KonfigFile : public ::testing::Test
{
protected:
    QString Plik(const QString &name = QStringLiteral("norvela.cfg")) const { return dir.filePath(name); }

    // The callback holds this, so TearDown has to take it back before the fixture goes; a later
    // notice would otherwise write into a destroyed list.
    void SetUp() override { SetConfigNotice([this](const QString &text) { notices << text; }); }
    void TearDown() override { SetConfigNotice(nullptr); }

    // A file whose Params hold Refresh and params, read into k; what it told is checked against
    // told, the lines of one notice.
    void ReadParams(TKonfig &k, const char *params, const QStringList &told)
    {
        // Callers run many cases within one test, and the check below compares the whole list, so
        // the notices of the case before must go.
        notices.clear();
        // Refresh is valid in every case, so a line in the notice can only come from params.
        WriteFileBytes(Plik(), QByteArray("<Norvela_Config><Params><Refresh>5</Refresh>") + params
                                   + "</Params></Norvela_Config>");
        k.CzytajZPliku(Plik());
        if (told.isEmpty())
            EXPECT_EQ(notices, QStringList());
        else
            EXPECT_EQ(notices, QStringList{"Configuration file norvela.cfg:\n" + told.join(u'\n')});
    }

    QTemporaryDir dir;
    QStringList notices;
};

TEST_F(KonfigFile, ReadsNamesInAnyLetterCaseAndSkipsUnknownEntriesInOrder)
{
    // Inside HOSTS the elements hosts and item are no known entries and leave no line, while a
    // known entry whose attribute is missing stays, with an empty text or address.
    WriteFileBytes(Plik(), Utf16(QString::fromUtf8(
        "<?xml encoding=\"UTF-16\"?>\r\n"
        "<NORVELA_CONFIG>\n"
        " <params><REFRESH Info='x'>5</REFRESH><timeout>250</timeout></params>\n"
        " <HOSTS>\n"
        "  <Host Address=\"Srv.Lan\" NAME=\"Serwer &amp; &lt;1&gt;\"/>\n"
        "  <hosts address=\"skipped\"/>\n"
        "  <TEXT VALUE=\"Zażółć\"/>\n"
        "  <!-- a comment is no entry -->\n"
        "  <ipRANGE Range=\"10.0.0.1-10.0.0.2\"></ipRANGE>\n"
        "  <item value=\"skipped\"/>\n"
        "  <text/>\n"
        "  <host name=\"no address\"/>\n"
        " </HOSTS>\n"
        " <HostNames><HOSTNAME HOST=\"srv.lan\" Name=\"n\"/></HostNames>\n"
        "</NORVELA_CONFIG>\n")));
    TKonfig k;
    k.CzytajZPliku(Plik());
    EXPECT_EQ(Describe(k), (QStringList{
        "Refresh=5 TimeOut=250",
        "host Srv.Lan|Serwer & <1>",
        "text Zażółć",
        "range 10.0.0.1-10.0.0.2",
        "text ",
        "host |no address",
        "name SRV.LAN|n",
    }));
    // The reader stored srv.lan as SRV.LAN and the lookup upper-cases its argument, so any letter
    // case finds it. The address in Hosts keeps its letters as written.
    EXPECT_EQ(k.HostNames().PodajNazweHosta(QStringLiteral("Srv.lan")), QStringLiteral("n"));
    EXPECT_EQ(notices, QStringList());
}

// Unlike in Hosts, the element's name does not matter here: even the XML comment becomes a pair,
// with both halves empty.
TEST_F(KonfigFile, EveryChildOfHostNamesIsAPair)
{
    WriteFileBytes(Plik(), QByteArray(
        "<Norvela_Config><HostNames>"
        "<HostName host=\"a.b\" name=\"first\"/>"
        "<Anything host=\"c\" name=\"second\"/>"
        "<!-- note -->"
        "<HostName name=\"only name\"/>"
        "</HostNames></Norvela_Config>"));
    TKonfig k;
    // Held before the read and absent after it: an existing file replaces the names and does not
    // add to them.
    k.HostNames().push_back(std::make_unique<TKonfigHostName>(QStringLiteral("OLD"), QStringLiteral("old")));
    k.CzytajZPliku(Plik());
    EXPECT_EQ(Describe(k), (QStringList{"Refresh=0 TimeOut=0", "name A.B|first", "name C|second", "name |", "name |only name"}));
}

// A parameter that is no whole number within its range takes the example's value and is named;
// a missing one is 0, as before.
TEST_F(KonfigFile, ParameterValues)
{
    const QString r = QStringLiteral("Refresh \"%1\" is not a whole number from 0 to 2147483; 60 is used instead.");
    const QString t = QStringLiteral("TimeOut \"%1\" is not a whole number from 0 to 4294967295; 1000 is used instead.");
    // Cut to 32 bits, 4294967296 and -4294967296 would both turn into an acceptable 0, so the
    // range has to be checked before the value is narrowed. The twenty nines do not fit 64 bits
    // either. An empty element counts as a bad value, unlike a missing one, which gives 0 and no
    // line in the notice.
    const struct { const char *params; quint32 refresh, timeOut; QStringList told; } cases[] = {
        {"<Refresh>0</Refresh><TimeOut>0</TimeOut>", 0, 0, {}},
        {"<Refresh>2147483</Refresh><TimeOut>4294967295</TimeOut>", 2147483, 4294967295u, {}},
        {"<Refresh>7</Refresh><TimeOut> 300 </TimeOut>", 7, 300, {}},
        {"<TimeOut>20</TimeOut>", 0, 20, {}},                                  // missing element
        {"<Refresh>2147484</Refresh><TimeOut>4294967296</TimeOut>", 60, 1000, {r.arg("2147484"), t.arg("4294967296")}},
        {"<Refresh>-1</Refresh><TimeOut>-4294967296</TimeOut>", 60, 1000, {r.arg("-1"), t.arg("-4294967296")}},
        {"<Refresh>99999999999999999999</Refresh>", 60, 0, {r.arg("99999999999999999999")}},
        {"<Refresh>abc</Refresh><TimeOut></TimeOut>", 60, 1000, {r.arg("abc"), t.arg("")}},
        {"<Refresh>1.5</Refresh><TimeOut>12x</TimeOut>", 60, 1000, {r.arg("1.5"), t.arg("12x")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        notices.clear();
        WriteFileBytes(Plik(), QByteArray("<Norvela_Config><Params>") + c.params + "</Params></Norvela_Config>");
        // A fresh TKonfig holds 60 and 1000, so the 0 for a missing element can only come from the
        // read.
        TKonfig k;
        k.CzytajZPliku(Plik());
        EXPECT_EQ(k.Params().Refresh, c.refresh);
        EXPECT_EQ(k.Params().TimeOut, c.timeOut);
        if (c.told.isEmpty()) {
            EXPECT_EQ(notices, QStringList());
        } else {
            EXPECT_EQ(notices, QStringList{"Configuration file norvela.cfg:\n" + c.told.join(u'\n')});
        }
    }
}

// The concurrent pass's two elements: read like Refresh and TimeOut, a fraction allowed for the
// gap; a bad value is named and falls back to one probe at a time or the default gap. Only a
// file that chose the concurrent pass writes them.
TEST_F(KonfigFile, ConcurrentPassValues)
{
    const QString f = QStringLiteral("InFlight \"%1\" is not a whole number from 0 to 1048576; 1 is used instead.");
    const QString g = QStringLiteral("SendGap \"%1\" is not a number of milliseconds from 0 to 1000; 1 is used instead.");
    // InFlight is 0 when absent but 1 when bad; neither is above 1, so neither chooses the
    // concurrent pass. The gaps used here, 0.25 among them, have an exact binary form, which is
    // why doubles can be compared for equality.
    const struct { const char *params; quint32 inFlight; double gap; QStringList told; } cases[] = {
        {"", 0, 1, {}},
        {"<InFlight>256</InFlight>", 256, 1, {}},
        {"<InFlight>1048576</InFlight><SendGap>0</SendGap>", 1048576, 0, {}},
        {"<InFlight>2</InFlight><SendGap> 0.25 </SendGap>", 2, 0.25, {}},
        {"<InFlight>1048577</InFlight><SendGap>1000.5</SendGap>", 1, 1, {f.arg("1048577"), g.arg("1000.5")}},
        {"<InFlight>many</InFlight><SendGap>-1</SendGap>", 1, 1, {f.arg("many"), g.arg("-1")}},
        {"<SendGap>0,5</SendGap>", 0, 1, {g.arg("0,5")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        TKonfig k;
        ReadParams(k, c.params, c.told);
        EXPECT_EQ(k.Params().InFlight, c.inFlight);
        EXPECT_EQ(k.Params().SendGap, c.gap);
        EXPECT_EQ(k.Params().Concurrent(), c.inFlight > 1);
        // Written back, the choice reads the same; without it nothing is added.
        TqbXML xml;
        k.ZapiszDoXML(xml.Nodes(QStringLiteral("Norvela_Config")));
        TKonfig back;
        back.CzytajZXML(xml.Nodes(QStringLiteral("Norvela_Config")));
        // "many" was read as 1, which is no concurrent pass, so nothing is written and the second
        // read gives the 0 of an absent element; 256 is written and comes back as 256.
        EXPECT_EQ(back.Params().InFlight, c.inFlight > 1 ? c.inFlight : 0);
        EXPECT_EQ(back.Params().SendGap, c.inFlight > 1 ? c.gap : 1);
    }
}

// The sample store's limits: absent they are the defaults and are not written back; a bad value
// is named and gives the default.
TEST_F(KonfigFile, StoreLimits)
{
    // The first arg fills %1 and %2 together, and each further one takes the lowest marker left:
    // "RawDays" and "0", then 1, 36500 and 7, give: RawDays "0" is not a whole number from 1 to
    // 36500; 7 is used instead.
    const QString bad = QStringLiteral("%1 \"%2\" is not a whole number from %3 to %4; %5 is used instead.");
    // What is written depends on the value and not on what the file held: RawDays given as 7
    // equals the default and is left out on the way back. StoreMB may be 0, while the two day
    // counts start at 1.
    const struct { const char *params; quint32 raw, hourly, mb; QStringList told; QStringList written; } cases[] = {
        {"", 7, 400, 512, {}, {}},
        {"<RawDays>2</RawDays><HourlyDays>30</HourlyDays><StoreMB>0</StoreMB>", 2, 30, 0, {},
         {"RawDays days 2", "HourlyDays days 30", "StoreMB megabytes 0"}},
        {"<RawDays>7</RawDays><StoreMB>1048576</StoreMB>", 7, 400, 1048576, {}, {"StoreMB megabytes 1048576"}},
        {"<RawDays>0</RawDays><HourlyDays>36501</HourlyDays><StoreMB>-1</StoreMB>", 7, 400, 512,
         {bad.arg("RawDays", "0").arg(1).arg(36500).arg(7), bad.arg("HourlyDays", "36501").arg(1).arg(36500).arg(400),
          bad.arg("StoreMB", "-1").arg(0).arg(1048576).arg(512)},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params);
        TKonfig k;
        ReadParams(k, c.params, c.told);
        EXPECT_EQ(k.Params().RawDays, c.raw);
        EXPECT_EQ(k.Params().HourlyDays, c.hourly);
        EXPECT_EQ(k.Params().StoreMB, c.mb);
        TqbXML xml;
        k.ZapiszDoXML(xml.Nodes(QStringLiteral("Norvela_Config")));
        TqbXMLNode *params = xml.Nodes(QStringLiteral("Norvela_Config"))->Nodes(QStringLiteral("Params"));
        QStringList written;
        // A line is made of the element's name, its info attribute and its value; an element that
        // was not written gives a null node and no line.
        for (const char *name : {"RawDays", "HourlyDays", "StoreMB"})
            if (TqbXMLNode *n = params->NodeByName(QString::fromLatin1(name), false))
                written << QStringLiteral("%1 %2 %3").arg(name, n->Attr()->AttrValueDf(QStringLiteral("info"), QString()), n->Value());
        EXPECT_EQ(written, c.written);
    }
}

// A file the user broke by hand is said once, with where it broke; the model keeps what was read.
TEST_F(KonfigFile, FileThatDoesNotParseGivesWhatWasReadAndIsSaid)
{
    // More open elements than the 1000 levels the reader follows; the path in the notice is then
    // shortened in the middle.
    const QString deep = QString("<a>").repeated(1100);
    // What came before the break is kept: with the wrong closing tag Oops, Refresh stays 7 but the
    // Hosts behind it are lost, and the text cut off inside its third entry still gives host a and
    // text b. Plain text and a foreign root element get the same words.
    const struct { QString text; QStringList model; QString where; } cases[] = {
        {"not XML at all", {"Refresh=0 TimeOut=0"}, "it has no Norvela_Config element"},
        {"", {"Refresh=0 TimeOut=0"}, "the file is empty"},
        {"<Other><Params><Refresh>9</Refresh></Params></Other>", {"Refresh=0 TimeOut=0"},
         "it has no Norvela_Config element"},
        {"<Norvela_Config><Params><Refresh>7</Refresh></Oops><Hosts><host address=\"a\"/></Hosts>",
         {"Refresh=7 TimeOut=0"}, "the XML breaks off; the last element read is /Norvela_Config[1]/Params[1]/Refresh[1]"},
        {"<Norvela_Config><Hosts><host address=\"a\"/><text value=\"b\"/><host address=\"c",
         {"Refresh=0 TimeOut=0", "host a|", "text b"}, "the XML breaks off; the last element read is /Norvela_Config[1]/Hosts[1]/text[1]"},
        {"<Norvela_Config><Hosts>" + deep, {"Refresh=0 TimeOut=0"},
         "the XML breaks off 1000 levels deep; the last element read is /Norvela_Config[1]/Hosts[1]/a[1]/.../a[1]/a[1]"},
    };
    for (const auto &c : cases) {
        // The deep case alone is over 3300 characters, so the trace shows just the start of the
        // text.
        SCOPED_TRACE(c.text.left(80).toStdString());
        notices.clear();
        WriteFileBytes(Plik(), c.text.toUtf8());
        TKonfig k;
        // This entry is gone afterwards in each case: even a file that yields nothing empties the
        // model, and Refresh and TimeOut fall to 0 as for missing elements.
        k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("old")));
        k.CzytajZPliku(Plik());
        EXPECT_EQ(Describe(k), c.model);
        EXPECT_EQ(notices, QStringList{"Configuration file norvela.cfg cannot be read as the configuration: " + c.where + "."});
    }
}

TEST_F(KonfigFile, MissingFileGetsTheExampleAndANotice)
{
    // Blanks and dots in the folder must not reach the notice.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("my dir.d")));
    const QString name = Plik(QStringLiteral("my dir.d/Norvela.cfg"));
    TKonfig k;
    k.CzytajZPliku(name);
    EXPECT_EQ(Describe(k), QStringList{"Refresh=60 TimeOut=1000"} + ExampleEntries);

    // The comparison is byte for byte, so encoding, line ends, indents and order all count. The
    // template is UTF-16, so both the marker and its replacement have to be turned into UTF-16
    // bytes, or the marker would not be found.
    QByteArray expected = ReadFileBytes(QStringLiteral(NORVELA_TEST_DATA "/config/default.cfg"));
    ASSERT_FALSE(expected.isEmpty());
    // The writer names itself in the declaration; that text is the XML library's own.
    expected.replace(Utf16(QStringLiteral("@PARSER@"), false), Utf16(TqbXML::ParserID(), false));
    EXPECT_EQ(ReadFileBytes(name), expected);

    EXPECT_EQ(notices, QStringList{"Default configuration saved in Norvela.cfg."});

    // What was written reads back as the same model, without a second notice.
    TKonfig again;
    again.CzytajZPliku(name);
    EXPECT_EQ(Describe(again), Describe(k));
    EXPECT_EQ(notices.size(), 1);
}

TEST_F(KonfigFile, DeletedFileAppendsTheExampleToHeldEntriesAndWritesThemAll)
{
    WriteFileBytes(Plik(), QByteArray(
        "<Norvela_Config><Params><Refresh>30</Refresh><TimeOut>200</TimeOut></Params>"
        "<Hosts><text value=\"Mine\"/><host address=\"127.0.0.1\" name=\"lo\"/></Hosts>"
        "<HostNames><HostName host=\"127.0.0.2\" name=\"two\"/></HostNames></Norvela_Config>"));
    TKonfig k;
    k.CzytajZPliku(Plik());
    ASSERT_TRUE(QFile::remove(Plik()));
    // The same object now finds no file: what it holds stays, 30 and 200 included, and the example
    // goes behind the held entries of each list before everything is written. The notice is the
    // only one, as the first read had nothing to tell.
    k.CzytajZPliku(Plik());
    const QStringList expected = QStringList{"Refresh=30 TimeOut=200", "text Mine", "host 127.0.0.1|lo"}
                                 + ExampleEntries.mid(0, 4) + QStringList{"name 127.0.0.2|two", ExampleEntries[4]};
    EXPECT_EQ(Describe(k), expected);
    EXPECT_EQ(notices.size(), 1);

    TKonfig fromFile;
    fromFile.CzytajZPliku(Plik());
    EXPECT_EQ(Describe(fromFile), expected);
}

TEST_F(KonfigFile, ValuesSurviveWritingAndReading)
{
    TKonfig k;
    k.Params().Refresh = TKonfigParams::RefreshMax;
    k.Params().TimeOut = 0;
    // Markup characters, both kinds of quotes, letters beyond ASCII, and text that already looks
    // like an entity and must not be unescaped twice. The tab matters too: an XML parser turns a
    // bare one in an attribute into a blank, so it has to be written as a character reference.
    const QString odd = QString::fromUtf8("a&b <c> \"d\" 'e'\tf ąę &amp;");
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(odd));
    k.Hosts().push_back(std::make_unique<TKonfigHost_Host>(QStringLiteral("h"), QString()));   // no name attribute
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QString()));                        // nothing to write: left out
    k.HostNames().push_back(std::make_unique<TKonfigHostName>(QStringLiteral("low.case"), odd));
    k.CzytajZPliku(Plik());   // no file: writes held entries plus the example

    const QByteArray bytes = ReadFileBytes(Plik());
    // Skips the two-byte order mark and halves what is left, as fromUtf16 counts 16-bit units and
    // not bytes.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("\t\t<host address=\"h\"/>\r\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("<TimeOut info=\"miliseconds\">0</TimeOut>")));

    TKonfig back;
    back.CzytajZPliku(Plik());
    // Just two things may differ after the round trip: the empty text was not written, and the
    // name's host comes back in upper case.
    QStringList expected = Describe(k);
    expected.removeAll(QStringLiteral("text "));
    expected.replace(expected.indexOf(QStringLiteral("name low.case|") + odd), QStringLiteral("name LOW.CASE|") + odd);
    EXPECT_EQ(Describe(back), expected);
}

TEST_F(KonfigFile, FileThatCannotBeOpenedRaisesAndKeepsTheModel)
{
    // A socket exists but cannot be opened as a file, also for root.
    const QByteArray path = QFile::encodeName(Plik());
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly shorter, because memcpy below copies no terminator: one of the zeros addr starts
    // with has to remain to end the path.
    ASSERT_LT(size_t(path.size()), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.constData(), path.size());
    // Binding creates the entry in the folder. It must be there before the read, or the way of the
    // missing file would run and write the example.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    TKonfig k;
    k.Hosts().push_back(std::make_unique<TKonfigHost_Text>(QStringLiteral("held")));
    EXPECT_THROW(k.CzytajZPliku(Plik()), platform::EFOpenError);
    ::close(s);
    // 60 and 1000 are a fresh object's values and the held entry is still there, so the error
    // comes before anything is cleared.
    EXPECT_EQ(Describe(k), (QStringList{"Refresh=60 TimeOut=1000", "text held"}));
    EXPECT_EQ(notices, QStringList());
}

TEST_F(KonfigFile, DefaultFileThatCannotBeWrittenRaisesWithoutNotice)
{
    WriteFileBytes(Plik(QStringLiteral("plain")), "x");
    const QString name = Plik(QStringLiteral("plain/norvela.cfg"));   // a folder that is a file
    TKonfig k;
    // A try block in place of EXPECT_THROW, because the message is checked as well: it has to
    // carry the full path.
    try {
        k.CzytajZPliku(name);
        ADD_FAILURE() << "no error";
    } catch (const platform::EFileError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(name)) << e.what();
    }
    // The example is already in the model when writing fails, and it stays there; the notice is
    // given only once the file is saved.
    EXPECT_EQ(Describe(k), QStringList{"Refresh=60 TimeOut=1000"} + ExampleEntries);
    EXPECT_EQ(notices, QStringList());
}

} // namespace
