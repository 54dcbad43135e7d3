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
    TElement_Host(const QString &AHost, const QString &ANazwa) : Host(AHost), Nazwa(ANazwa) {}
    bool Wyswietlaj() const override { return true; }

    QString Host;    // what is probed and shown in parentheses
    QString Nazwa;   // display name; empty shows a placeholder
    // Written by the probe pass in its worker thread, read by the drawing in the main thread.
    std::atomic<TSts> Sts{hsNieWiem};
};
static_assert(sizeof(std::atomic<TElement_Host::TSts>) == 1 && std::atomic<TElement_Host::TSts>::is_always_lock_free);

class TListaElementow : public std::vector<std::unique_ptr<TElement>>
{
public:
    // Replaces every element with those built from k; all statuses start as hsNieWiem.
    void UtworzZKonfig(const TKonfig &k);
};

// The display elements of the process. Freed after the window and its worker are gone.
extern TListaElementow ListaElementow;

using TLista = QStringList;

// Parts between separators, empty ones included; an empty text gives no part at all.
TLista SplitText(const QString &text, QChar separator);
// A dotted quad into a number, first part most significant. False unless there are exactly four
// parts, each a decimal number from 0 to 255.
bool ParseIPv4Number(const QString &text, quint32 &value);
QString FormatIPv4(quint32 value);
