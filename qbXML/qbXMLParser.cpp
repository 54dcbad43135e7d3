// The parser: a small recursive reader over one buffer of UTF-16LE code units. It is tolerant
// rather than strict and reports malformed input only by its result. Every read is bounded by the
// end of the buffer; positions count bytes, so a byte block of odd length simply leaves the
// following characters at odd offsets (they are loaded with memcpy, never through a cast).
#include "qbXML/qbXML.h"
#include "qbXML/qbXMLPrivate.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <new>

#include <sys/mman.h>

namespace {

// Deeper nesting than this fails the load: it keeps the recursion of the reader, the writer and
// the destructors far away from the end of the stack whatever the input is.
constexpr int kMaxDepth = 1000;

inline bool IsBlank(char16_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
}

} // namespace

class TqbXMLParser {
public:
    TqbXMLParser(TqbXMLArena &nodeArena, const uchar *data, qsizetype start, qsizetype size, bool trimValues,
                 bool allowMissingEndTag, bool infoOnly, const TqbXMLOnParseNode &onParse)
        : arena(nodeArena), b(data), pos(start), end(size), trim(trimValues), allowNoEndTag(allowMissingEndTag),
          onlyInfo(infoOnly), onParseNode(onParse)
    {
    }

    bool ParseContent(TqbXMLNode *parent, int depth);
    static void LiftUnclosedChildren(TqbXMLNode *node);
    bool stopped = false;

private:
    struct TagInfo {
        bool hasContent = true;
        bool cdata = false;
    };
    enum class Child { Read, ClosedParent, Failed };
    enum class Markup { Done, Declaration, Failed };
    bool ReadText(TqbXMLNode *parent);
    bool ParseEndTag(TqbXMLNode *parent);
    Child ParseChild(TqbXMLNode *parent, int depth);
    bool ParseTag(TqbXMLNode *node, TqbXMLNode *parent, TagInfo &ti);
    Markup ParseMarkup(TqbXMLNode *node, TqbXMLNode *parent, TagInfo &ti);
    bool ParseName(TqbXMLNode *node, TagInfo &ti, bool &closed);
    bool ParseAttributes(TqbXMLNode *node, TagInfo &ti);
    void ParseByteBlock(TqbXMLNode *node);
    void ParseValue(TqbXMLNode *node);

    // One code unit at pos; past the end it sets eof and gives 0. The position moves either way
    // so that Back() always undoes Get().
    char16_t Get()
    {
        if (end - pos < 2) {
            eof = true;
            pos += 2;
            return 0;
        }
        char16_t c;
        std::memcpy(&c, b + pos, 2);
        pos += 2;
        return c;
    }
    void Back() { pos -= 2; }
    char16_t At(qsizetype p) const
    {
        char16_t c;
        std::memcpy(&c, b + p, 2);
        return c;
    }
    bool Has(qsizetype units) const { return end - pos >= 2 * units; }
    void SkipBlanks()
    {
        while (Has(1) && IsBlank(At(pos)))
            pos += 2;
        if (!Has(1))
            eof = true;
    }
    // Moves to the first unit that is one of the stop set, or to the end (setting eof).
    template <typename Stop>
    void ReadUntil(Stop stop)
    {
        while (Has(1)) {
            if (stop(At(pos)))
                return;
            pos += 2;
        }
        eof = true;
    }
    // Moves to the first "<"; true when found.
    bool ReadToLt()
    {
        while (Has(1)) {
            if (At(pos) == '<')
                return true;
            pos += 2;
        }
        eof = true;
        return false;
    }
    // Finds the pattern (ASCII) from pos; its byte offset or -1.
    qsizetype Find(const char *pat, int len) const
    {
        for (qsizetype p = pos; end - p >= 2 * qsizetype(len); p += 2) {
            int i = 0;
            while (i < len && At(p + 2 * i) == char16_t(uchar(pat[i])))
                ++i;
            if (i == len)
                return p;
        }
        return -1;
    }
    void Trim(qsizetype &s, qsizetype &e) const
    {
        while (s < e && At(s) <= 0x20)
            s += 2;
        while (e > s && At(e - 2) <= 0x20)
            e -= 2;
    }
    QString Text(qsizetype s, qsizetype e) const
    {
        const qsizetype n = (e - s) / 2;
        if (n <= 0)
            return QString();
        QString r(n, Qt::Uninitialized);
        std::memcpy(r.data(), b + s, size_t(n) * 2);
        return r;
    }
    // Names repeat a lot: share one string per distinct name (a small direct-mapped cache).
    QString Name(qsizetype s, qsizetype e)
    {
        const qsizetype bytes = e - s;
        if (bytes <= 0)
            return QString();
        if (bytes > 64)
            return Text(s, e);
        quint32 h = 2166136261u;
        for (qsizetype i = s; i < e; ++i)
            h = (h ^ b[i]) * 16777619u;
        QString &slot = cache[(h ^ (h >> 15)) & (kCacheSize - 1)];
        if (slot.size() * 2 != bytes || std::memcmp(slot.constData(), b + s, size_t(bytes)) != 0)
            slot = Text(s, e);
        return slot;
    }
    bool SameName(const QString &name, qsizetype s, qsizetype e) const
    {
        if (name.size() * 2 != e - s)
            return false;
        const char16_t *n = reinterpret_cast<const char16_t *>(name.utf16());
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t c = At(s + 2 * i);
            if (c != n[i] && qbXMLUpperChar(c) != qbXMLUpperChar(n[i]))
                return false;
        }
        return true;
    }
    // Attributes and children are collected in scratch lists that keep their capacity from tag to
    // tag, and move to the node in one exact allocation: no growth steps, no freed blocks.
    void AppendAttr(qsizetype ns, qsizetype ne, qsizetype vs, qsizetype ve)
    {
        attrs.emplace_back(arena.NewAttr());
        TqbXMLAttr *a = attrs.back().get();
        Trim(ns, ne);
        a->FName = Name(ns, ne);
        a->FValueRAW = (ve - vs) <= 16 ? Name(vs, ve) : Text(vs, ve);
    }

    static constexpr int kCacheSize = 1024;
    TqbXMLArena &arena;
    const uchar *b;
    qsizetype pos;
    const qsizetype end;
    bool eof = false;
    const bool trim;
    const bool allowNoEndTag;
    const bool onlyInfo;
    const TqbXMLOnParseNode &onParseNode;
    QString endName; // upper-cased name of an unmatched end tag, carried up the levels
    QString cache[kCacheSize];
    std::vector<std::unique_ptr<TqbXMLAttr>> attrs;
    std::vector<std::vector<std::unique_ptr<TqbXMLNode>>> kids; // one list per depth

    template <typename T>
    static void MoveInto(std::vector<std::unique_ptr<T>> &from, std::vector<std::unique_ptr<T>> &to)
    {
        if (from.empty())
            return;
        to.reserve(to.size() + from.size());
        for (auto &p : from)
            to.push_back(std::move(p));
        from.clear();
    }
    // Hands the children read at one depth to their parent on every way out of ParseContent.
    struct KidsFlush {
        TqbXMLParser &p;
        TqbXMLNode *parent;
        int depth;
        ~KidsFlush() { MoveInto(p.kids[size_t(depth)], parent->FChildNodeList); }
    };
};

// Text up to the next tag (or the end) is joined to the element's value; true when a "<" follows.
bool TqbXMLParser::ReadText(TqbXMLNode *parent)
{
    qsizetype ts = pos;
    const bool found = ReadToLt();
    qsizetype te = pos;
    if (trim)
        Trim(ts, te);
    if (te > ts) {
        if (parent->FValueRAW.isEmpty())
            parent->FValueRAW = Text(ts, te);
        else
            parent->FValueRAW += Text(ts, te);
    }
    return found;
}

// After "</": true when the end tag closes the parent; else its name is carried up in endName.
bool TqbXMLParser::ParseEndTag(TqbXMLNode *parent)
{
    const qsizetype ns = pos;
    ReadUntil([](char16_t u) { return IsBlank(u) || u == '>'; });
    const qsizetype ne = pos;
    SkipBlanks();
    const char16_t g = Get();
    if (g == '>' && SameName(parent->FName, ns, ne)) {
        parent->FHasEndTag = true;
        return true;
    }
    endName = qbXMLUpperCase(Text(ns, ne));
    return false;
}

// One child tag with its content, handed to the callback and kept unless skipped.
TqbXMLParser::Child TqbXMLParser::ParseChild(TqbXMLNode *parent, int depth)
{
    if (depth >= kMaxDepth) {
        endName.clear();
        return Child::Failed;
    }
    std::unique_ptr<TqbXMLNode> node(arena.NewNode());
    TagInfo ti;
    if (!ParseTag(node.get(), parent, ti)) {
        endName.clear();
        return Child::Failed;
    }
    if (ti.cdata)
        return Child::Read;
    Child outcome = Child::Read;
    if (ti.hasContent && !onlyInfo) {
        if (!ParseContent(node.get(), depth + 1)) {
            if (stopped)
                return Child::Failed; // the node still being read is dropped with its subtree
            if (!allowNoEndTag || endName.isEmpty() || !qbXMLSameText(endName, parent->FName))
                outcome = Child::Failed;
            else {
                // The end tag closes the parent: the node had none of its own.
                parent->FHasEndTag = true;
                endName.clear();
                outcome = Child::ClosedParent;
            }
        }
    }
    bool skip = false;
    bool stop = false;
    if (onParseNode)
        onParseNode(node.get(), skip, stop);
    if (!skip)
        kids[size_t(depth)].push_back(std::move(node));
    if (stop) {
        stopped = true;
        return Child::Failed;
    }
    return outcome;
}

bool TqbXMLParser::ParseContent(TqbXMLNode *parent, int depth)
{
    if (kids.size() <= size_t(depth))
        kids.resize(size_t(depth) + 1);
    const KidsFlush flush{*this, parent, depth};
    while (!eof) {
        if (!ReadText(parent))
            return true;
        pos += 2; // the "<"
        const char16_t c = Get();
        if (eof)
            return true; // "<" was the last character: nothing more is made
        if (c == '/')
            return ParseEndTag(parent);
        Back();
        switch (ParseChild(parent, depth)) {
        case Child::Failed: return false;
        case Child::ClosedParent: return true;
        case Child::Read: break;
        }
        if (onlyInfo)
            return true;
        SkipBlanks();
    }
    return true;
}

// After "<!": a CDATA section (stored as the parent's CDATA), a comment, or the start of a markup
// declaration whose name and attributes follow as for any tag.
TqbXMLParser::Markup TqbXMLParser::ParseMarkup(TqbXMLNode *node, TqbXMLNode *parent, TagInfo &ti)
{
    if (!Has(7)) {
        eof = true;
        return Markup::Failed;
    }
    static const char cdata[] = "[CDATA[";
    bool isCData = true;
    for (int i = 0; i < 7 && isCData; ++i)
        isCData = qbXMLUpperChar(At(pos + 2 * i)) == char16_t(cdata[i]);
    if (isCData) {
        pos += 14;
        const qsizetype close = Find("]]>", 3);
        if (close < 0) {
            parent->SetCData(QString());
            pos = end;
            eof = true;
        } else {
            parent->SetCData(Text(pos, close));
            pos = close + 6;
        }
        ti.cdata = true;
        return Markup::Done;
    }
    if (At(pos) == '-' && At(pos + 2) == '-') {
        pos += 4;
        node->FNodeType = nComment;
        ti.hasContent = false;
        const qsizetype close = Find("-->", 3);
        if (close < 0) {
            pos = end;
            eof = true;
        } else {
            qsizetype s = pos, e = close;
            Trim(s, e);
            node->FValueRAW = Text(s, e);
            pos = close + 6;
        }
        return Markup::Done; // text after a comment belongs to the parent
    }
    node->FNodeType = nSpecEx;
    ti.hasContent = false;
    return Markup::Declaration;
}

// The name, then either the end of the start tag or nothing; true when the tag is closed.
bool TqbXMLParser::ParseName(TqbXMLNode *node, TagInfo &ti, bool &closed)
{
    const qsizetype ns = pos;
    ReadUntil([](char16_t u) { return IsBlank(u) || u == '/' || u == '>'; });
    const qsizetype ne = pos;
    SkipBlanks();
    const char16_t c = Get();
    if (c == '/') {
        if (Get() != '>')
            return false;
        ti.hasContent = false;
        closed = true;
    } else if (c == '>') {
        closed = true;
    } else {
        Back();
    }
    node->FName = Name(ns, ne);
    return true;
}

// Attributes up to the end of the start tag; false on a malformed one.
bool TqbXMLParser::ParseAttributes(TqbXMLNode *node, TagInfo &ti)
{
    attrs.clear();
    while (!eof) {
        SkipBlanks();
        char16_t c = Get();
        if (eof || c == '>')
            break;
        if (c == '/') {
            if (Get() != '>')
                return false;
            ti.hasContent = false;
            break;
        }
        Back();
        const qsizetype as = pos;
        ReadUntil([](char16_t u) { return IsBlank(u) || u == '=' || u == '>'; });
        const qsizetype ae = pos;
        if (node->FNodeType == nSpec && ae - as == 2 && At(as) == '?') {
            if (Get() != '>')
                return false;
            break;
        }
        SkipBlanks();
        c = Get();
        if (c == '=') {
            SkipBlanks();
            const char16_t q = Get();
            if (q != '"' && q != '\'')
                return false;
            const qsizetype vs = pos;
            ReadUntil([](char16_t u) { return u == '"' || u == '\''; });
            const qsizetype ve = pos;
            SkipBlanks();
            const char16_t q2 = Get();
            if (q2 != '"' && q2 != '\'')
                return false;
            AppendAttr(as, ae, vs, ve);
        } else {
            Back();
            const auto isQuote = [](char16_t u) { return u == '"' || u == '\''; };
            if (ae - as >= 4 && isQuote(At(as)) && isQuote(At(ae - 2)))
                AppendAttr(0, 0, as + 2, ae - 2); // a bare quoted value: empty name
            else
                AppendAttr(as, ae, 0, 0);
        }
    }
    return true;
}

// A 32-bit little-endian count right after the start tag, then that many bytes.
void TqbXMLParser::ParseByteBlock(TqbXMLNode *node)
{
    QBuffer *bs = node->ByteStream();
    bs->close();
    bs->setData(QByteArray());
    if (end - pos >= 4) {
        const quint32 count = quint32(b[pos]) | quint32(b[pos + 1]) << 8 | quint32(b[pos + 2]) << 16 |
                              quint32(b[pos + 3]) << 24;
        pos += 4;
        if (end - pos >= qsizetype(count)) {
            bs->setData(reinterpret_cast<const char *>(b + pos), qsizetype(count));
            pos += qsizetype(count);
        } else {
            pos = end;
        }
    } else {
        pos = end; // too short for a count: the rest of the input is taken as consumed
    }
    bs->open(QIODevice::ReadWrite);
    bs->seek(0);
}

// The text that follows the start tag up to the next tag is the node's value.
void TqbXMLParser::ParseValue(TqbXMLNode *node)
{
    if (trim)
        SkipBlanks();
    qsizetype ts = pos;
    ReadToLt();
    qsizetype te = pos;
    if (trim)
        Trim(ts, te);
    node->FValueRAW = (te - ts) <= 16 ? Name(ts, te) : Text(ts, te);
}

bool TqbXMLParser::ParseTag(TqbXMLNode *node, TqbXMLNode *parent, TagInfo &ti)
{
    const char16_t first = Get();
    if (first == '!') {
        const Markup m = ParseMarkup(node, parent, ti);
        if (m != Markup::Declaration)
            return m == Markup::Done;
    } else if (first == '&') {
        node->FNodeType = nByteData;
    } else if (first == '?') {
        node->FNodeType = nSpec;
        ti.hasContent = false;
    } else {
        Back();
    }
    bool closed = false;
    if (!ParseName(node, ti, closed))
        return false;
    attrs.clear();
    if (!closed && !ParseAttributes(node, ti))
        return false;
    MoveInto(attrs, node->FqbXMLAttrs.FAttrList);
    if (node->FNodeType == nByteData)
        ParseByteBlock(node);
    else
        ParseValue(node);
    return true;
}

void TqbXMLParser::LiftUnclosedChildren(TqbXMLNode *node)
{
    auto &list = node->FChildNodeList;
    bool any = false;
    for (const auto &c : list)
        any = any || (!c->FHasEndTag && !c->FChildNodeList.empty());
    if (any) {
        // Children of an element without end tag become its following siblings.
        std::vector<std::unique_ptr<TqbXMLNode>> out;
        out.reserve(list.size());
        for (auto &c : list) {
            TqbXMLNode *raw = c.get();
            out.push_back(std::move(c));
            if (!raw->FHasEndTag && !raw->FChildNodeList.empty()) {
                for (auto &g : raw->FChildNodeList)
                    out.push_back(std::move(g));
                raw->FChildNodeList.clear();
            }
        }
        list.swap(out);
    }
    for (const auto &c : list)
        LiftUnclosedChildren(c.get());
}

// ---------------------------------------------------------------------------------------------
// TqbXML loads

namespace {

// Fresh memory for a whole input, mapped in one step (one call instead of a page fault per
// page), on large pages where the kernel offers them: a few faults instead of one per 4 KB.
class TLargeBuffer {
public:
    explicit TLargeBuffer(size_t size)
    {
        const bool large = size >= kLargePage;
        FMapped = large ? (size + kLargePage - 1) / kLargePage * kLargePage + kLargePage : size;
        void *p = mmap(nullptr, FMapped, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (large ? 0 : MAP_POPULATE), -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        FBase = static_cast<char *>(p);
        FData = FBase;
        if (large) {
            // Start at a large-page boundary inside the mapping.
            FData = reinterpret_cast<char *>((reinterpret_cast<quintptr>(FBase) + kLargePage - 1) & ~quintptr(kLargePage - 1));
            madvise(FData, FMapped - size_t(FData - FBase), MADV_HUGEPAGE);
        }
    }
    ~TLargeBuffer() { munmap(FBase, FMapped); }
    TLargeBuffer(const TLargeBuffer &) = delete;
    TLargeBuffer &operator=(const TLargeBuffer &) = delete;

    char *Data() const { return FData; }

private:
    static constexpr size_t kLargePage = 2 * 1024 * 1024;
    char *FBase = nullptr;
    char *FData = nullptr;
    size_t FMapped = 0;
};

} // namespace

bool TqbXML::LoadFromBuffer(const QByteArray &Buf, bool ForceUnicodeWithoutID, bool ParseOnlyInfoNode,
                            const TqbXMLOnParseNode &AOnParseNode)
{
    FXML->Clear();
    if (Buf.size() < 2)
        return false;
    const uchar *data = reinterpret_cast<const uchar *>(Buf.constData());
    QString ansi;
    std::unique_ptr<TLargeBuffer> wide;
    qsizetype start = 0;
    qsizetype size = Buf.size();
    if (ForceUnicodeWithoutID) {
        FBuildConfig.FUnicode = true;
    } else if (data[0] == 0xFF && data[1] == 0xFE) {
        FBuildConfig.FUnicode = true;
        start = 2;
    } else {
        // Everything without the mark is 8-bit text in the ANSI code page, whatever it declares.
        // UTF-8 text, the usual kind, is read into fresh large pages rather than a string.
        FBuildConfig.FUnicode = false;
        qsizetype units = -1;
        if (platform::AnsiCodePageIsUtf8()) {
            wide = std::make_unique<TLargeBuffer>(size_t(Buf.size()) * 2);
            units = platform::DecodeUtf8(Buf.constData(), Buf.size(), reinterpret_cast<char16_t *>(wide->Data()));
        }
        if (units >= 0) {
            data = reinterpret_cast<const uchar *>(wide->Data());
        } else {
            wide.reset(); // not UTF-8 after all: freed before the slower reading takes its own
            ansi = platform::FromAnsi(Buf);
            data = reinterpret_cast<const uchar *>(ansi.utf16());
            units = ansi.size();
        }
        size = units * 2;
    }
    if (!FArena)
        FArena = std::make_unique<TqbXMLArena>();
    TqbXMLParser parser(*FArena, data, start, size, FBuildConfig.FTrimData, FAllowNoEndTag, ParseOnlyInfoNode, AOnParseNode);
    bool result = parser.ParseContent(FXML.get(), 0);
    if (ParseOnlyInfoNode && result) {
        const TqbXMLNode *info = FXML->NodeByName(QStringLiteral("xml"), false, nNormal, false);
        result = info && info->NodeType() == nSpec;
    }
    if (parser.stopped)
        result = false;
    if (FAllowNoEndTag)
        TqbXMLParser::LiftUnclosedChildren(FXML.get());
    return result;
}

namespace {

[[noreturn]] void ThrowReadError(const QString &what, const QString &why)
{
    throw platform::EReadError(QStringLiteral("Cannot read %1. %2").arg(what, why));
}

// Everything from the device's position to its end. A failed read throws: a load must never go
// on with part of its input as if that were all of it.
QByteArray ReadToEnd(QIODevice *dev)
{
    QByteArray bytes;
    if (!dev->isSequential())
        bytes.reserve(qMax<qint64>(0, dev->size() - dev->pos()));
    constexpr qint64 kStep = 64 * 1024;
    for (;;) {
        const qsizetype at = bytes.size();
        const qint64 want = dev->isSequential() ? kStep : qMax<qint64>(kStep, bytes.capacity() - at);
        bytes.resize(at + qsizetype(want));
        const qint64 got = dev->read(bytes.data() + at, want);
        if (got < 0)
            ThrowReadError(QStringLiteral("the stream"), dev->errorString());
        bytes.resize(at + qsizetype(got));
        if (got == 0)
            return bytes;
    }
}

} // namespace

bool TqbXML::LoadFromStream(QIODevice *AStream, bool ForceUnicodeWithoutID, const TqbXMLOnParseNode &AOnParseNode,
                            bool ParseOnlyInfoNode)
{
    if (!AStream)
        return false;
    if (!AStream->isSequential() && (AStream->size() == 0 || AStream->pos() >= AStream->size()))
        return false;
    QByteArray bytes;
    auto *buffer = qobject_cast<QBuffer *>(AStream);
    if (buffer && buffer->isReadable() && buffer->pos() == 0) {
        bytes = buffer->data(); // shares the data, no copy
        buffer->seek(bytes.size());
    } else {
        bytes = ReadToEnd(AStream);
        if (bytes.isEmpty())
            return false;
    }
    return LoadFromBuffer(bytes, ForceUnicodeWithoutID, ParseOnlyInfoNode, AOnParseNode);
}

namespace {

// The whole of an existing file in one sized read, without the stream's buffering: a file that
// cannot be opened throws EFOpenError, one that fails while being read EReadError. The bytes are
// freed as soon as the parse, which copies what it keeps, is over. A file shorter than its size
// said (one that changed meanwhile, or a kernel file) gives what it had; an empty one gives
// nothing.
class TFileBytes {
public:
    explicit TFileBytes(const QString &FileName)
    {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw platform::EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
        const qint64 size = f.size();
        if (size <= 0)
            return;
        FBuffer = std::make_unique<TLargeBuffer>(size_t(size));
        while (FSize < size) {
            const qint64 got = f.read(FBuffer->Data() + FSize, size - FSize);
            if (got < 0)
                ThrowReadError(QStringLiteral("file \"%1\"").arg(FileName), f.errorString());
            if (got == 0)
                break;
            FSize += got;
        }
    }

    // A view that must not outlive this object.
    QByteArray Bytes() const
    {
        return FBuffer ? QByteArray::fromRawData(FBuffer->Data(), qsizetype(FSize)) : QByteArray();
    }

private:
    std::unique_ptr<TLargeBuffer> FBuffer;
    qint64 FSize = 0;
};

} // namespace

bool TqbXML::LoadFromFile(const QString &FileName, bool ForceUnicodeWithoutID, const TqbXMLOnParseNode &AOnParseNode,
                          bool ParseOnlyInfoNode)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    const TFileBytes file(FileName);
    const QByteArray bytes = file.Bytes();
    if (bytes.isEmpty())
        return false; // an empty file, like an empty stream, leaves the document as it was
    return LoadFromBuffer(bytes, ForceUnicodeWithoutID, ParseOnlyInfoNode, AOnParseNode);
}

// A file is always read whole before it is parsed, so the buffered load is the same load.
bool TqbXML::LoadFromFile_Buffered(const QString &FileName, bool ForceUnicodeWithoutID,
                                   const TqbXMLOnParseNode &AOnParseNode, bool ParseOnlyInfoNode)
{
    return LoadFromFile(FileName, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqbXML::LoadFromString(const QString &AString, bool ForceUnicodeWithoutID, const TqbXMLOnParseNode &AOnParseNode,
                            bool ParseOnlyInfoNode)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AString.utf16()), AString.size() * 2);
    if (bytes.isEmpty())
        return false; // an empty stream: the document stays as it was
    return LoadFromBuffer(bytes, ForceUnicodeWithoutID, ParseOnlyInfoNode, AOnParseNode);
}

TqbXMLNode *TqbXML::LoadInfoFromFile(const QString &FileName)
{
    if (!LoadFromFile(FileName, false, {}, true))
        return nullptr;
    return FXML->NodeByName(QStringLiteral("xml"), false, nSpec, true);
}

TqbXMLNode *TqbXML::LoadInfoFromStream(QIODevice *AStream)
{
    if (!LoadFromStream(AStream, false, {}, true))
        return nullptr;
    return FXML->NodeByName(QStringLiteral("xml"), false, nSpec, true);
}

TqbXMLNode *TqbXML::LoadInfoFromString(const QString &AString)
{
    if (!LoadFromString(AString, true, {}, true))
        return nullptr;
    return FXML->NodeByName(QStringLiteral("xml"), false, nSpec, true);
}
