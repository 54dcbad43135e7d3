// The writer: the document as UTF-16LE text (with or without the mark) or as 8-bit text in the
// ANSI code page. Pieces are collected in a chunk buffer and handed to the stream a chunk at a
// time, so a large document costs a few device writes instead of one per piece.
#include "qbXML/qbXML.h"
#include "qbXML/qbXMLPrivate.h"
#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

class TqbXMLWriter {
public:
    TqbXMLWriter(QIODevice *dev, const TqbXMLBuildConfig &config, const TqbXMLOnSaveNodeData &onSave)
        : dev(dev), cfg(config), onSave(onSave)
    {
        out.reserve(kChunk + kChunk / 4);
    }
    ~TqbXMLWriter() = default;

    void WriteNode(TqbXMLNode *n);
    void Text(QStringView s)
    {
        if (cfg.FUnicode)
            out.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
        else
            pending.append(s);
        if (out.size() >= kChunk || pending.size() >= kChunk)
            Flush();
    }
    void Text(QLatin1StringView s)
    {
        if (cfg.FUnicode) {
            const qsizetype at = out.size();
            out.resize(at + s.size() * 2);
            char *d = out.data() + at;
            for (qsizetype i = 0; i < s.size(); ++i) {
                d[2 * i] = s[i].toLatin1();
                d[2 * i + 1] = 0;
            }
        } else {
            pending.append(s);
        }
    }
    void Raw(const char *data, qsizetype size)
    {
        FlushText();
        out.append(data, size);
        if (out.size() >= kChunk)
            Flush();
    }
    void Flush()
    {
        FlushText();
        if (out.isEmpty())
            return;
        if (dev->write(out) != out.size())
            throw platform::EWriteError(QStringLiteral("Stream write error. %1").arg(dev->errorString()));
        out.clear();
    }

    QString line; // LineBegin of the node being written

private:
    void FlushText()
    {
        if (!pending.isEmpty()) {
            out.append(platform::ToAnsi(pending));
            pending.clear();
        }
    }

    static constexpr qsizetype kChunk = 256 * 1024;
    QIODevice *dev;
    const TqbXMLBuildConfig &cfg;
    const TqbXMLOnSaveNodeData &onSave;
    QByteArray out;
    QString pending; // 8-bit output: text waiting for conversion
};

void TqbXMLWriter::WriteNode(TqbXMLNode *n)
{
    const TqbXMLNodeType type = n->FNodeType;
    const bool bytes = type == nByteData || type == nOutputXMLRawData;
    const QString cdata = n->CData();
    const bool inner = !cdata.isEmpty() || !n->FChildNodeList.empty();
    // Unescaping never empties a text, so the raw form tells whether the value is empty.
    const bool isShort = n->FValueRAW.isEmpty() && !inner && cfg.FUseShortNode && !bytes;
    const auto &attrs = n->FqbXMLAttrs.FAttrList;
    if (isShort && !cfg.FSaveEmptyNode) {
        bool allEmpty = true;
        for (const auto &a : attrs)
            allEmpty = allEmpty && a->ValueRAW().isEmpty();
        if (attrs.empty() || (allEmpty && !cfg.FSaveEmptyAttr))
            return;
    }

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
        return;
    default: Text(QLatin1StringView("<")); break;
    }
    Text(n->FName);
    for (const auto &a : attrs) {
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
        Text(isShort ? QLatin1StringView("/>") : QLatin1StringView(">"));

    if (!bytes) {
        Text(n->FValueRAW);
    } else {
        const QBuffer *bs = n->FExtra ? n->FExtra->FByteStream.get() : nullptr;
        const qsizetype size = bs ? bs->data().size() : 0;
        if (size > 0) {
            if (type == nByteData) {
                const quint32 count = quint32(size);
                const char le[4] = {char(count), char(count >> 8), char(count >> 16), char(count >> 24)};
                Raw(le, 4);
            }
            Raw(bs->data().constData(), size);
        } else if (onSave) {
            Flush();
            onSave(n, dev);
        } else if (type == nByteData) {
            // Nothing to write: still give the reader the count it expects.
            Raw("\0\0\0\0", 4);
        }
    }
    if (inner)
        Text(cfg.FNewLineStr);
    if (!cdata.isEmpty()) {
        QString t = ReplaceNoCase(cdata, QStringLiteral("[CDATA["), QStringLiteral("_CDATA_"));
        t = ReplaceNoCase(t, QStringLiteral("]]>"), QStringLiteral("__>"));
        Text(line);
        Text(cfg.FIndentStr);
        Text(QLatin1StringView("<![CDATA["));
        Text(t);
        Text(QLatin1StringView("]]>"));
        Text(cfg.FNewLineStr);
    }
    if (!n->FChildNodeList.empty()) {
        const qsizetype at = line.size();
        line += cfg.FIndentStr;
        for (const auto &c : n->FChildNodeList)
            WriteNode(c.get());
        line.truncate(at);
    }
    if (inner)
        Text(line);
    if (!isShort && type != nSpec && type != nSpecEx) {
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
    w.WriteNode(this);
    w.Flush();
}

void TqbXML::SaveToStream(QIODevice *AStream, bool BuildWithoutUnicodeID, const TqbXMLOnSaveNodeData &AOnSaveNodeData)
{
    const TqbXMLBuildConfig config = FBuildConfig;
    TqbXMLWriter w(AStream, config, AOnSaveNodeData);
    const bool mark = config.FUnicode && !BuildWithoutUnicodeID;
    if (mark)
        w.Raw("\xFF\xFE", 2);
    if (config.FAddInfoNode) {
        TqbXMLNode *info = AddInfoNode();
        FXML->MoveToIndex(info, 0);
        info->Attr()->Items(QStringLiteral("encoding"))->SetValue(mark ? QStringLiteral("UTF-16")
                                                                        : QStringLiteral("WINDOWS-1250"));
        info->Attr()->Items(QStringLiteral("parser"))->SetValue(ParserID());
    }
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
