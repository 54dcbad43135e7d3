#pragma once
// The host configuration in memory: two timing parameters, the ordered entries (captions, hosts,
// IPv4 ranges) and the table of display names for addresses.
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class TqbXMLNode;

// Upper-cases ASCII letters a to z only; everything else stays as it is.
QString UpperCaseAscii(const QString &text);

class TKonfigParams
{
public:
    TKonfigParams() = default;
    TKonfigParams(const TKonfigParams &) = delete;
    TKonfigParams &operator=(const TKonfigParams &) = delete;
    // A missing element gives 0. A text that is no whole number within the field's range gives
    // the example's value instead; the result then says so, one line per parameter.
    QStringList CzytajZXML(TqbXMLNode *nM);
    void ZapiszDoXML(TqbXMLNode *nM) const;

    // The longest period the refresh timer can hold (its milliseconds are an int).
    static constexpr quint32 RefreshMax = 2147483;
    static constexpr quint32 ExampleRefresh = 60;
    static constexpr quint32 ExampleTimeOut = 1000;

    // Atomic because a probe pass reads TimeOut in its worker thread while the main thread may
    // reload the configuration.
    std::atomic<quint32> Refresh{ExampleRefresh};   // seconds between probe passes; 0 keeps the timer period
    std::atomic<quint32> TimeOut{ExampleTimeOut};   // milliseconds to wait for each echo reply

    // The concurrent pass, a choice of the file: how many probes may be in flight at once (absent,
    // 0 or 1: one host after another) and the smallest gap between two sends.
    static constexpr quint32 InFlightMax = 1048576;
    static constexpr double SendGapMax = 1000;
    static constexpr double DefaultSendGap = 1;
    std::atomic<quint32> InFlight{0};
    std::atomic<double> SendGap{DefaultSendGap}; // milliseconds, fractions allowed
    bool Concurrent() const { return InFlight > 1; }

    // The sample store, a choice of the file: how many days raw results and hourly figures are
    // kept, and the database's cap in megabytes (0: no database). Absent: the defaults.
    static constexpr quint32 DefaultRawDays = 7;
    static constexpr quint32 DefaultHourlyDays = 400;
    static constexpr quint32 DefaultStoreMB = 512;
    static constexpr quint32 StoreDaysMax = 36500;
    static constexpr quint32 StoreMBMax = 1048576;
    std::atomic<quint32> RawDays{DefaultRawDays};
    std::atomic<quint32> HourlyDays{DefaultHourlyDays};
    std::atomic<quint32> StoreMB{DefaultStoreMB};
};

// One entry of the host list; the kind of an entry is its class.
class TKonfigHost
{
public:
    virtual ~TKonfigHost() = default;
    // Element name of the entry's kind in the configuration file. Each kind also offers it
    // without an instance as ClassXMLID().
    virtual QString XMLID() const = 0;
    // Fills the entry from its element.
    virtual void CzytajZXML(TqbXMLNode *nM) = 0;
    // Writes the entry into an element named XMLID() that the caller has made.
    virtual void ZapiszDoXML(TqbXMLNode *nM) const = 0;
};

class TKonfigHost_Text : public TKonfigHost
{
public:
    TKonfigHost_Text() = default;
    explicit TKonfigHost_Text(const QString &ATekst) : Tekst(ATekst) {}
    static QString ClassXMLID() { return QStringLiteral("text"); }
    QString XMLID() const override { return ClassXMLID(); }
    void CzytajZXML(TqbXMLNode *nM) override;
    void ZapiszDoXML(TqbXMLNode *nM) const override;

    QString Tekst;   // a caption line
};

class TKonfigHost_Host : public TKonfigHost
{
public:
    TKonfigHost_Host() = default;
    TKonfigHost_Host(const QString &AHost, const QString &ANazwa) : Host(AHost), Nazwa(ANazwa) {}
    static QString ClassXMLID() { return QStringLiteral("host"); }
    QString XMLID() const override { return ClassXMLID(); }
    void CzytajZXML(TqbXMLNode *nM) override;
    void ZapiszDoXML(TqbXMLNode *nM) const override;

    QString Host;    // host name or dotted quad
    QString Nazwa;   // display name, may be empty
};

class TKonfigHost_IPRange : public TKonfigHost
{
public:
    TKonfigHost_IPRange() = default;
    explicit TKonfigHost_IPRange(const QString &ARange) : Range(ARange) {}
    static QString ClassXMLID() { return QStringLiteral("IPRange"); }
    QString XMLID() const override { return ClassXMLID(); }
    void CzytajZXML(TqbXMLNode *nM) override;
    void ZapiszDoXML(TqbXMLNode *nM) const override;

    QString Range;   // "first-last", two dotted quads
};

// Owns its entries; the order is the order of rows on screen.
class TKonfigHosts : public std::vector<std::unique_ptr<TKonfigHost>>
{
public:
    // Replaces the entries with the children of nM whose names are those of the three kinds;
    // other children are skipped.
    void CzytajZXML(TqbXMLNode *nM);
    void ZapiszDoXML(TqbXMLNode *nM) const;
};

class TKonfigHostName
{
public:
    TKonfigHostName() = default;
    TKonfigHostName(const QString &AHost, const QString &ANazwa) : Host(AHost), Nazwa(ANazwa) {}
    void CzytajZXML(TqbXMLNode *nM);
    void ZapiszDoXML(TqbXMLNode *nM) const;

    QString Host;    // matched exactly (IPv6 addresses by value); upper-cased when read from the file
    QString Nazwa;
};

class TKonfigHostNames : public std::vector<std::unique_ptr<TKonfigHostName>>
{
public:
    // Display name for a host text, or empty. The first matching entry wins. Reads the whole
    // table: for many hosts, look them up in one THostNameIndex.
    QString PodajNazweHosta(const QString &host) const;
    // Replaces the pairs with one per child of nM, whatever its name or kind.
    void CzytajZXML(TqbXMLNode *nM);
    void ZapiszDoXML(TqbXMLNode *nM) const;
};

class TKonfig
{
public:
    TKonfig();
    ~TKonfig();
    TKonfig(const TKonfig &) = delete;
    TKonfig &operator=(const TKonfig &) = delete;

    TKonfigParams &Params() { return *FParams; }
    const TKonfigParams &Params() const { return *FParams; }
    TKonfigHosts &Hosts() { return *FHosts; }
    const TKonfigHosts &Hosts() const { return *FHosts; }
    TKonfigHostNames &HostNames() { return *FHostNames; }
    const TKonfigHostNames &HostNames() const { return *FHostNames; }

    // The executable's name with its extension replaced by (or extended with) ".cfg", in the
    // folder of the program's files (beside the executable, or the user's config folder when the
    // executable is an installed one).
    static QString PodajNazwePliku();

    // Loads the configuration file into this object. When there is none, appends the example
    // entries to those held, writes them all as the new file and says so. A file that cannot be
    // read as the configuration, or a parameter that had to be replaced, is said once in the
    // configuration notice with the file's name and where it failed. Throws
    // platform::EFileError when an existing file cannot be opened or the new one cannot be written.
    // Gives false when the file could not be read as the configuration (the notice said why).
    bool CzytajZPliku();
    // The same for a file of the caller's choosing.
    bool CzytajZPliku(const QString &FileName);
    // Reads an existing file whole, for a program that must not go on with part of a file: gives
    // what is wrong with it, empty when it was read, and only then fills this object. Writes no
    // example, shows no notice and raises nothing. notes: parameters that had to be replaced.
    QString LoadExisting(const QString &FileName, QStringList &notes);

    // What it says is Params' account of parameters it could not take.
    QStringList CzytajZXML(TqbXMLNode *nM);
    void ZapiszDoXML(TqbXMLNode *nM) const;

private:
    // Appends the example entries used when there is no configuration file.
    void AddExampleEntries();

    std::unique_ptr<TKonfigParams> FParams;
    std::unique_ptr<TKonfigHosts> FHosts;
    std::unique_ptr<TKonfigHostNames> FHostNames;
};

// The configuration of the process, loaded by the main window. Freed after the window is gone.
extern TKonfig Konfig;
