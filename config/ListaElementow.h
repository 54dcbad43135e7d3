#pragma once
// The display elements: one per caption line and one per host, ranges already expanded and
// display names already looked up. Rows of the main window refer to them by index.
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class TKonfig;

class TElement
{
public:
    virtual ~TElement() = default;
    // Whether the element gets a row in the list.
    virtual bool Wyswietlaj() const { return true; }
};

class TElement_Text : public TElement
{
public:
    explicit TElement_Text(const QString &ATekst) : Tekst(ATekst) {}

    QString Tekst;
};

class TElement_Host : public TElement
{
public:
    enum TSts : quint8 { hsNieWiem = 0, hsBrak = 1, hsOK = 2 };

    TElement_Host() = default;
    TElement_Host(const QString &AHost, const QString &ANazwa);
    bool Wyswietlaj() const override { return true; }

    QString Host;    // what is probed and shown in parentheses
    QString Nazwa;   // display name; empty shows a placeholder
    // Written by the probe pass in its worker thread, read by the drawing in the main thread.
    std::atomic<TSts> Sts{hsNieWiem};

    // The host however it is written (platform::HostKey): its figures are kept under it.
    QString Key;
    // An earlier element of the list with the same key, whose probe this one shares: a pass
    // probes an address once and both rows show the result. Null for the first of its key.
    const TElement_Host *Primary = nullptr;
    // Its echo is out in a concurrent pass: the row shows the arrow.
    std::atomic<bool> InFlight{false};
};
static_assert(sizeof(std::atomic<TElement_Host::TSts>) == 1 && std::atomic<TElement_Host::TSts>::is_always_lock_free);

// Owns the elements. Generation() changes whenever elements are added, removed or replaced, so
// that the rows built from the list can tell at once whether the list is still the one they show.
class TListaElementow : private std::vector<std::unique_ptr<TElement>>
{
    using Base = std::vector<std::unique_ptr<TElement>>;

public:
    using Base::const_iterator;
    using Base::empty;
    using Base::size;
    using Base::size_type;
    using Base::value_type;

    TListaElementow();

    const_iterator begin() const { return Base::begin(); }
    const_iterator end() const { return Base::end(); }
    const value_type &operator[](size_type i) const { return Base::operator[](i); }
    const value_type &at(size_type i) const { return Base::at(i); }
    const value_type &front() const { return Base::front(); }
    const value_type &back() const { return Base::back(); }

    void push_back(value_type element);
    void clear();
    // Takes every element out; the list is left empty.
    Base TakeAll();
    // Never the same for two different contents of any list in the process; never 0.
    quint64 Generation() const { return FGeneration; }

    // Replaces every element with those built from k; all statuses start as hsNieWiem.
    void UtworzZKonfig(const TKonfig &k);

private:
    void Changed();

    quint64 FGeneration;
};

// The display elements of the process. Freed after the window and its worker are gone.
extern TListaElementow ListaElementow;

using TLista = QStringList;

// Parts between separators, empty ones included; an empty text gives no part at all.
TLista SplitText(const QString &text, QChar separator);
// A dotted quad into a number, first part most significant. False unless there are exactly four
// parts, each a decimal number from 0 to 255 (platform::ParseDottedQuad, as the probe reads them).
bool ParseIPv4Number(const QString &text, quint32 &value);
QString FormatIPv4(quint32 value);
