/*
 * Turns the configured entries into the list of display elements, in two passes. The first creates
 * the elements and expands ranges; the second fills in missing names and links repeated addresses
 * to their first element. Each change of a list draws a new number from one counter shared by the
 * process, by which its readers notice the change. The IPv4 helpers convert between text and
 * number so that a range can be counted through.
 */
#include "config/ListaElementow.h"

#include "config/HostNameIndex.h"
#include "config/Konfig.h"
#include "platform/core/IPAddress.h"

#include <QHash>
#include <optional>

namespace {

// Appends one host element per address of "first-last"; nothing when the text is not a valid,
// ascending range. At most 257 addresses, as the loop below has always given.
void ExpandRange(const QString &range, TListaElementow &elements)
{
    QString text = range;
    text.remove(u' ');
    const qsizetype dash = text.indexOf(u'-');
    if (dash < 0)
        return;
    quint32 first = 0, last = 0;
    if (!ParseIPv4Number(text.left(dash), first) || !ParseIPv4Number(text.mid(dash + 1), last))
        return;
    if (first > last)
        return;
    for (int counter = 256;; --counter) {
        elements.push_back(std::make_unique<TElement_Host>(FormatIPv4(first), QString()));
        if (first == last)
            break;
        ++first;
        if (counter <= 0)
            break;
    }
}

} // namespace

namespace {

std::atomic<quint64> NextGeneration{1};

} // namespace

// Key is worked out here once; a later change of Host does not update it.
TElement_Host::TElement_Host(const QString &AHost, const QString &ANazwa)
    : Host(AHost), Nazwa(ANazwa), Key(platform::HostKey(AHost))
{
}

TListaElementow::TListaElementow() : FGeneration(NextGeneration++) {}

void TListaElementow::Changed()
{
    FGeneration = NextGeneration++;
}

void TListaElementow::push_back(value_type element)
{
    Base::push_back(std::move(element));
    Changed();
}

void TListaElementow::clear()
{
    Base::clear();
    Changed();
}

TListaElementow::Base TListaElementow::TakeAll()
{
    Base taken;
    swap(taken);
    Changed();
    return taken;
}

void TListaElementow::UtworzZKonfig(const TKonfig &k)
{
    clear();
    for (const auto &entry : k.Hosts()) {
        if (auto *t = dynamic_cast<const TKonfigHost_Text *>(entry.get()))
            push_back(std::make_unique<TElement_Text>(t->Tekst));
        else if (auto *h = dynamic_cast<const TKonfigHost_Host *>(entry.get()))
            push_back(std::make_unique<TElement_Host>(h->Host, h->Nazwa));
        else if (auto *r = dynamic_cast<const TKonfigHost_IPRange *>(entry.get()))
            ExpandRange(r->Range, *this);
    }
    // A name on the host entry itself wins over the name table, which is read once for all hosts.
    std::optional<THostNameIndex> names;
    // Raw pointers hold because the elements live on the heap: the vector may move its
    // unique_ptrs, not the elements.
    QHash<QString, const TElement_Host *> first;
    for (const auto &element : *this) {
        auto *h = dynamic_cast<TElement_Host *>(element.get());
        if (!h)
            continue;
        if (h->Nazwa.isEmpty()) {
            // The index is built at the first host without a name, and not at all when each has
            // its own.
            if (!names)
                names.emplace(k.HostNames());
            h->Nazwa = names->Name(h->Host);
        }
        // Later repeats all point to the first element, so Primary never forms a chain.
        const auto it = first.constFind(h->Key);
        if (it == first.cend())
            first.insert(h->Key, h);
        else
            h->Primary = *it;
    }
}

TLista SplitText(const QString &text, QChar separator)
{
    TLista parts;
    if (text.isEmpty())
        return parts;
    return text.split(separator, Qt::KeepEmptyParts);
}

bool ParseIPv4Number(const QString &text, quint32 &value)
{
    platform::TIPv4Bytes bytes;
    if (!platform::ParseDottedQuad(text, bytes))
        return false;
    value = quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
    return true;
}

QString FormatIPv4(quint32 value)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24).arg((value >> 16) & 255).arg((value >> 8) & 255).arg(value & 255);
}
