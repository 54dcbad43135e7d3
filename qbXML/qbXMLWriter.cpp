// The writer: the document as UTF-16LE text (with or without the mark) or as 8-bit text in the
// ANSI code page. Pieces are collected in a chunk buffer and handed to the stream a chunk at a
// time, so a large document costs a few device writes instead of one per piece; errors of the
// device still reach the caller, at the chunk that failed.
#include "qbXML/qbXML.h"
#include "qbXML/qbXMLPrivate.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>

class TqbXMLWriter {
public:
    TqbXMLWriter(QIODevice *device, const TqbXMLBuildConfig &config, const TqbXMLOnSaveNodeData &onSaveNode)
        : dev(device), cfg(config), onSave(onSaveNode)
    {
        // Appending to an in-memory buffer: write straight into its bytes, one copy fewer.
        auto *buffer = qobject_cast<QBuffer *>(device);
        if (buffer && buffer->isWritable() && buffer->pos() == buffer->size())
            direct = buffer;
    }

    ~TqbXMLWriter()
    {
        // Cut short by an error: leave no unwritten tail of the window in the buffer.
        if (direct && cap > 0) {
            QByteArray &bytes = direct->buffer();
            bytes.resize(bytes.size() - (cap - fill));
        }
    }

    void WriteNode(TqbXMLNode *n);
    // Output of a large document goes into a buffer sized once rather than grown step by step.
    qsizetype Measure(const TqbXMLNode *n, qsizetype indent) const;
    void Reserve(qsizetype bytes);
    void Text(QStringView s)
    {
        if (!cfg.FUnicode) {
            pending.append(s);
            if (pending.size() >= kChunk / 2)
                FlushText();
            return;
        }
        Bytes(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    }
    void Text(QLatin1StringView s)
    {
        if (!cfg.FUnicode) {
            pending.append(s);
            return;
        }
        if (s.isEmpty())
            return;
        if (cap - fill < s.size() * 2)
            NewWindow(s.size() * 2);
        char *d = win + fill;
        for (qsizetype i = 0; i < s.size(); ++i) {
            d[2 * i] = s.data()[i];
            d[2 * i + 1] = 0;
        }
        fill += s.size() * 2;
    }
    void Raw(const char *data, qsizetype size)
    {
        FlushText();
        Bytes(data, size);
    }
    // Everything written so far reaches the device.
    void Flush()
    {
        FlushText();
        if (direct) {
            QByteArray &bytes = direct->buffer();
            bytes.resize(bytes.size() - (cap - fill));
            direct->seek(bytes.size());
        } else {
            Write(win, fill);
        }
        win = nullptr;
        fill = cap = 0;
    }

    QString line; // LineBegin of the node being written

private:
    struct Plan {
        bool bytes = false, inner = false, isShort = false, skip = false;
        QString cdata;
    };
    Plan PlanNode(const TqbXMLNode *n) const;
    bool WriteStartTag(TqbXMLNode *n, const Plan &plan);
    void WriteBytes(TqbXMLNode *n);
    void WriteCData(const QString &cdata);
    // A fresh stretch to write into, of at least need bytes. Windows start small and double up
    // to kChunk, so a small document takes little; room reserved in the buffer is used whole.
    void NewWindow(qsizetype need)
    {
        Flush();
        qsizetype size = std::max(need, window);
        window = std::min(window * 2, kChunk);
        if (direct) {
            QByteArray &bytes = direct->buffer();
            const qsizetype used = bytes.size();
            const qsizetype spare = bytes.capacity() - used;
            if (spare >= need)
                size = spare;
            bytes.resize(used + size);
            win = bytes.data() + used;
        } else {
            if (ownSize < size) {
                own.reset(new char[size_t(size)]);
                ownSize = size;
            }
            win = own.get();
        }
        cap = size;
    }
    void Bytes(const char *data, qsizetype size)
    {
        if (size <= 0)
            return;
        if (cap - fill < size) {
            if (size >= kChunk) {
                Flush();
                Write(data, size);
                return;
            }
            NewWindow(size);
        }
        std::memcpy(win + fill, data, size_t(size));
        fill += size;
    }
    void Write(const char *data, qsizetype size)
    {
        if (size > 0 && dev->write(data, size) != size)
            throw platform::EWriteError(QStringLiteral("Stream write error. %1").arg(dev->errorString()));
    }
    void FlushText()
    {
        if (!pending.isEmpty()) {
            const QByteArray bytes = platform::ToAnsi(pending);
            pending.clear();
            Bytes(bytes.constData(), bytes.size());
        }
    }

    static constexpr qsizetype kChunk = 256 * 1024;
    QIODevice *dev;
    const TqbXMLBuildConfig &cfg;
    const TqbXMLOnSaveNodeData &onSave;
    QBuffer *direct = nullptr;
    std::unique_ptr<char[]> own;
    qsizetype ownSize = 0;
    qsizetype window = 4096; // size of the next window
    char *win = nullptr; // where pieces go: own, or the tail of direct's bytes
    qsizetype fill = 0;
    qsizetype cap = 0;
    QString pending; // 8-bit output: text waiting for conversion
};

TqbXMLWriter::Plan TqbXMLWriter::PlanNode(const TqbXMLNode *n) const
{
    Plan p;
    const TqbXMLNodeType type = n->FNodeType;
    p.bytes = type == nByteData || type == nOutputXMLRawData;
    p.cdata = n->CData();
    p.inner = !p.cdata.isEmpty() || !n->FChildNodeList.empty();
    // Unescaping never empties a text, so the raw form tells whether the value is empty.
    p.isShort = n->FValueRAW.isEmpty() && !p.inner && cfg.FUseShortNode && !p.bytes;
    const auto &attrs = n->FqbXMLAttrs.FAttrList;
    if (p.isShort && !cfg.FSaveEmptyNode) {
        bool allEmpty = true;
        for (const auto &a : attrs)
            allEmpty = allEmpty && a->ValueRAW().isEmpty();
        p.skip = attrs.empty() || (allEmpty && !cfg.FSaveEmptyAttr);
    }
    return p;
}

// About how many bytes of UTF-16 a node takes; only a hint for the buffer's size.
qsizetype TqbXMLWriter::Measure(const TqbXMLNode *n, qsizetype indent) const
{
    const Plan p = PlanNode(n);
    if (p.skip)
        return 0;
    const qsizetype nl = cfg.FNewLineStr.size();
    qsizetype units = indent + 4 + n->FName.size() + n->FValueRAW.size() + nl;
    for (const auto &a : n->FqbXMLAttrs.FAttrList)
        units += 4 + a->Name().size() + a->ValueRAW().size();
    if (p.inner)
        units += nl + indent + 3 + n->FName.size();
    if (!p.cdata.isEmpty())
        units += indent + cfg.FIndentStr.size() + 12 + p.cdata.size() + nl;
    qsizetype bytes = 2 * units;
    if (p.bytes && n->FExtra && n->FExtra->FByteStream)
        bytes += 4 + n->FExtra->FByteStream->data().size();
    for (const auto &c : n->FChildNodeList)
        bytes += Measure(c.get(), indent + cfg.FIndentStr.size());
    return bytes;
}

void TqbXMLWriter::Reserve(qsizetype bytes)
{
    // The window points into the buffer's bytes, which may move now.
    Flush();
    if (direct && cfg.FUnicode)
        direct->buffer().reserve(direct->buffer().size() + bytes);
}

// "<" with the kind's mark, the name and the attributes; false for a comment, which is then
// written whole.
bool TqbXMLWriter::WriteStartTag(TqbXMLNode *n, const Plan &plan)
{
    const TqbXMLNodeType type = n->FNodeType;
    Text(line);
    switch (type) {
    case nSpec: Text(QLatin1StringView("<?")); break;
    case nSpecEx: Text(QLatin1StringView("<!")); break;
    case nByteData: Text(QLatin1StringView("<&")); break;
    case nComment:
        Text(QLatin1StringView("<!-- "));
        Text(n->Value());
        Text(QLatin1StringView(" -->"));
        Text(cfg.FNewLineStr);
        return false;
    default: Text(QLatin1StringView("<")); break;
    }
    Text(n->FName);
    for (const auto &a : n->FqbXMLAttrs.FAttrList) {
        if (a->ValueRAW().isEmpty() && !cfg.FSaveEmptyAttr)
            continue;
        Text(QLatin1StringView(" "));
        Text(a->Name());
        Text(QLatin1StringView("=\""));
        Text(a->ValueRAW());
        Text(QLatin1StringView("\""));
    }
    if (type == nSpec)
        Text(QLatin1StringView("?>"));
    else if (type == nSpecEx)
        Text(QLatin1StringView(">"));
    else
        Text(plan.isShort ? QLatin1StringView("/>") : QLatin1StringView(">"));
    return true;
}

// The bytes of a byte-data or raw-output node: its stream, else what the callback writes.
void TqbXMLWriter::WriteBytes(TqbXMLNode *n)
{
    const QBuffer *bs = n->FExtra ? n->FExtra->FByteStream.get() : nullptr;
    const qsizetype size = bs ? bs->data().size() : 0;
    if (size > 0) {
        if (n->FNodeType == nByteData) {
            const quint32 count = quint32(size);
            const char le[4] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24)};
            Raw(le, 4);
        }
        Raw(bs->data().constData(), size);
    } else if (onSave) {
        Flush();
        onSave(n, dev);
    } else if (n->FNodeType == nByteData) {
        // Nothing to write: still give the reader the count it expects.
        Raw("\0\0\0\0", 4);
    }
}

// A CDATA section on a line of its own, one level deeper, with what would end it defused.
void TqbXMLWriter::WriteCData(const QString &cdata)
{
    QString t = ReplaceNoCase(cdata, QStringLiteral("[CDATA["), QStringLiteral("_CDATA_"));
    t = ReplaceNoCase(t, QStringLiteral("]]>"), QStringLiteral("__>"));
    Text(line);
    Text(cfg.FIndentStr);
    Text(QLatin1StringView("<![CDATA["));
    Text(t);
    Text(QLatin1StringView("]]>"));
    Text(cfg.FNewLineStr);
}

void TqbXMLWriter::WriteNode(TqbXMLNode *n)
{
    const Plan plan = PlanNode(n);
    if (plan.skip || !WriteStartTag(n, plan))
        return;
    if (plan.bytes)
        WriteBytes(n);
    else
        Text(n->FValueRAW);
    if (plan.inner)
        Text(cfg.FNewLineStr);
    if (!plan.cdata.isEmpty())
        WriteCData(plan.cdata);
    if (!n->FChildNodeList.empty()) {
        const qsizetype at = line.size();
        line += cfg.FIndentStr;
        for (const auto &c : n->FChildNodeList)
            WriteNode(c.get());
        line.truncate(at);
    }
    if (plan.inner)
        Text(line);
    if (!plan.isShort && n->FNodeType != nSpec && n->FNodeType != nSpecEx) {
        Text(QLatin1StringView("</"));
        Text(n->FName);
        Text(QLatin1StringView(">"));
    }
    Text(cfg.FNewLineStr);
}

void TqbXMLNode::SaveToStream(QIODevice *AStream, const TqbXMLBuildConfig &BuildConfig, const QString &LineBegin,
                              const TqbXMLOnSaveNodeData &AOnSaveNodeData)
{
    const TqbXMLBuildConfig config = BuildConfig;
    TqbXMLWriter w(AStream, config, AOnSaveNodeData);
    w.line = LineBegin;
    w.Reserve(w.Measure(this, LineBegin.size()));
    w.WriteNode(this);
    w.Flush();
}

void TqbXML::SaveToStream(QIODevice *AStream, bool BuildWithoutUnicodeID, const TqbXMLOnSaveNodeData &AOnSaveNodeData)
{
    const TqbXMLBuildConfig config = FBuildConfig;
    TqbXMLWriter w(AStream, config, AOnSaveNodeData);
    const bool mark = config.FUnicode && !BuildWithoutUnicodeID;
    if (config.FAddInfoNode) {
        TqbXMLNode *info = AddInfoNode();
        FXML->MoveToIndex(info, 0);
        info->Attr()->Items(QStringLiteral("encoding"))->SetValue(mark ? QStringLiteral("UTF-16")
                                                                        : QStringLiteral("WINDOWS-1250"));
        info->Attr()->Items(QStringLiteral("parser"))->SetValue(ParserID());
    }
    qsizetype size = 0;
    for (const auto &c : FXML->FChildNodeList)
        size += w.Measure(c.get(), 0);
    w.Reserve(size + 2);
    if (mark)
        w.Raw("\xFF\xFE", 2);
    for (const auto &c : FXML->FChildNodeList)
        w.WriteNode(c.get());
    w.Flush();
}

QString TqbXML::SaveToString(bool BuildWithoutUnicodeID, const TqbXMLOnSaveNodeData &AOnSaveNodeData)
{
    QBuffer mem;
    mem.open(QIODevice::WriteOnly);
    SaveToStream(&mem, BuildWithoutUnicodeID, AOnSaveNodeData);
    const QByteArray &bytes = mem.data();
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

namespace {

QFile &CreateFile(QFile &f, const QString &FileName)
{
    // A folder that cannot be made shows up as the error of creating the file.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw platform::EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, f.errorString()));
    return f;
}

void Finish(QFile &f, const QString &FileName)
{
    if (!f.flush())
        throw platform::EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, f.errorString()));
    f.close();
}

} // namespace

void TqbXML::SaveToFile(const QString &FileName, bool BuildWithoutUnicodeID, const TqbXMLOnSaveNodeData &AOnSaveNodeData)
{
    QFile f(FileName);
    SaveToStream(&CreateFile(f, FileName), BuildWithoutUnicodeID, AOnSaveNodeData);
    Finish(f, FileName);
}

void TqbXML::SaveToFile_Buffered(const QString &FileName, bool BuildWithoutUnicodeID,
                                 const TqbXMLOnSaveNodeData &AOnSaveNodeData)
{
    QBuffer mem;
    mem.open(QIODevice::WriteOnly);
    SaveToStream(&mem, BuildWithoutUnicodeID, AOnSaveNodeData);
    QFile f(FileName);
    CreateFile(f, FileName);
    if (f.write(mem.data()) != mem.data().size())
        throw platform::EWriteError(QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, f.errorString()));
    Finish(f, FileName);
}
