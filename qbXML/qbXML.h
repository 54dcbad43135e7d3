#pragma once
// qbXML: the program's own in-memory XML tree with its parser and writer.
//
// The whole interface is here. A document (TqbXML) owns an unnamed main node; nodes own their
// attributes and children. Names of nodes and attributes compare without regard to case. Text is
// kept in its escaped XML form (ValueRAW); Value escapes and unescapes. Nothing here throws for a
// missing node, a bad index or malformed input: lookups give nullptr, -1 or the default, loads
// give false. File and stream errors are the exception (platform/core/Errors.h).
#include <QIODevice>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

class QBuffer;
class TqbXMLNode;
class TqbXMLArena;

// ---------------------------------------------------------------------------------------------
// Escaping and typed values

// Every occurrence of Find replaced by Repl, found without regard to case; never rescans Repl.
QString ReplaceNoCase(const QString &Text, const QString &Find, const QString &Repl);
// & < > " ' and the characters 1..31 (as &#N;) to their XML form, and back.
QString EscapeText(const QString &v);
QString UnescapeText(const QString &t);

// "T"/"TRUE" and "F"/"FALSE" in any case; anything else gives df.
bool TextToBool(const QString &text, bool df);
QString BoolToText(bool v);
// An optionally signed decimal integer in the 64-bit range; anything else gives df.
qint64 TextToInt(const QString &text, qint64 df);
QString IntToText(qint64 v);
// C digits with ".", "," or the current locale's decimal separator; anything else gives df.
double TextToExtended(const QString &text, double df);
// 15 significant digits with C digits and signs; the decimal separator is the current locale's.
QString ExtendedToText(double v);

// An 8-bit string as text: through the ANSI code page where that gives back every byte, else
// "hex:" and two lower-case hex digits per byte (also when the text itself begins with "hex:", so
// that reading is never in doubt). Reading takes "hex:" with an even count of hex digits as bytes
// and anything else as text for the code page.
QString AnsiBytesToText(const QByteArray &bytes);
QByteArray TextToAnsiBytes(const QString &text);

// Upper-casing used for every name comparison: one UTF-16 unit at a time, so it keeps the length.
QString qbXMLUpperCase(QStringView s);
bool qbXMLSameText(QStringView a, QStringView b);

// ---------------------------------------------------------------------------------------------
// Model

// Node kinds; the stored value is one byte.
enum TqbXMLNodeType : std::uint8_t {
    nNormal = 0,           // <name ...>...</name>
    nSpec = 1,             // <?name ...?>; the declaration is named "xml"
    nSpecEx = 2,           // <!name ...>
    nComment = 3,          // <!-- value -->
    nByteData = 4,         // <&name> + 32-bit byte count + bytes of ByteStream + </name>
    nOutputXMLRawData = 5, // <name> + raw bytes of ByteStream (or of the save callback) + </name>
};

// Writer and parser settings, copied by value.
struct TqbXMLBuildConfig {
    bool FUnicode = true;            // UTF-16 text; the loader sets it from the input
    QString FIndentStr = QStringLiteral("\t");
    QString FNewLineStr = QStringLiteral("\r\n");
    bool FSaveEmptyNode = false;     // write nodes that have nothing to write
    bool FSaveEmptyAttr = false;     // write attributes with an empty value
    bool FUseShortNode = true;       // empty element as <name .../>
    bool FTrimData = true;           // trim text content while parsing
    bool FAddInfoNode = true;        // the declaration leads the output

    static TqbXMLBuildConfig Defaults() { return {}; }
    // No indentation, no line ends, no declaration.
    static TqbXMLBuildConfig SmallOutput();
};

// Closures; an empty std::function means "none".
// Called after each parsed node (its content included). Skip drops the node, Stop ends the load.
using TqbXMLOnParseNode = std::function<void(TqbXMLNode *Node, bool &Skip, bool &Stop)>;
// Writes the content of a byte-data or raw-output node whose ByteStream is empty.
using TqbXMLOnSaveNodeData = std::function<void(TqbXMLNode *Node, QIODevice *AStream)>;

// Base of the library's classes: a free integer for the user.
class TqbXMLObject {
public:
    qint32 Tag = 0;

protected:
    TqbXMLObject() = default;
    ~TqbXMLObject() = default; // never deleted through the base
};

template <typename T>
concept TqbXMLIntegral = std::integral<T> && !std::same_as<T, bool>;

// Typed reads and writes shared by nodes and attributes; they work on ValueRAW.
#define QBXML_TYPED_VALUE_ACCESSORS                                                                \
    QString Value() const { return UnescapeText(FValueRAW); }                                      \
    void SetValue(const QString &v) { FValueRAW = EscapeText(v); }                                 \
    bool ValueBool() const { return TextToBool(FValueRAW, false); }                                \
    void SetValueBool(bool v) { FValueRAW = BoolToText(v); }                                       \
    qint64 ValueInt() const { return TextToInt(FValueRAW, 0); }                                    \
    void SetValueInt(qint64 v) { FValueRAW = IntToText(v); }                                       \
    double ValueExt() const { return TextToExtended(FValueRAW, 0.0); }                             \
    void SetValueExt(double v) { FValueRAW = ExtendedToText(v); }                                  \
    bool ValueDf(bool df) const { return TextToBool(FValueRAW, df); }                              \
    double ValueDf(double df) const { return TextToExtended(FValueRAW, df); }                      \
    qint64 ValueDf(qint64 df) const { return TextToInt(FValueRAW, df); }                           \
    template <TqbXMLIntegral T>                                                                    \
    qint64 ValueDf(T df) const { return TextToInt(FValueRAW, qint64(df)); }                        \
    bool GetValueBoolDf(bool df) const { return ValueDf(df); }                                     \
    double GetValueExtDf(double df) const { return ValueDf(df); }                                  \
    qint64 GetValueIntDf(qint64 df) const { return ValueDf(df); }

class TqbXMLAttr : public TqbXMLObject {
public:
    TqbXMLAttr() = default;
    // The value is stored escaped.
    TqbXMLAttr(const QString &AName, const QString &AValue) : FName(AName), FValueRAW(EscapeText(AValue)) {}
    TqbXMLAttr(const TqbXMLAttr &) = delete;
    TqbXMLAttr &operator=(const TqbXMLAttr &) = delete;

    const QString &Name() const { return FName; }
    void SetName(const QString &v) { FName = v; }
    const QString &ValueRAW() const { return FValueRAW; }
    void SetValueRAW(const QString &v) { FValueRAW = v; }
    QBXML_TYPED_VALUE_ACCESSORS

    // Attributes made by the parser live in their document's arena; delete knows where.
    void operator delete(TqbXMLAttr *p, std::destroying_delete_t);

private:
    friend class TqbXMLParser;
    friend class TqbXMLArena;
    bool FPooled = false;
    QString FName;
    QString FValueRAW;
};

class TqbXMLAttrs : public TqbXMLObject {
public:
    TqbXMLAttrs() = default;
    TqbXMLAttrs(const TqbXMLAttrs &) = delete;
    TqbXMLAttrs &operator=(const TqbXMLAttrs &) = delete;

    void Clear() { FAttrList.clear(); }
    void Add(TqbXMLAttr *attr); // takes ownership
    TqbXMLAttr *Append(const QString &AttrName);
    TqbXMLAttr *Append(const QString &AttrName, const QString &Value);
    TqbXMLAttr *Append(const QString &AttrName, const char *Value) { return Append(AttrName, QString::fromUtf8(Value)); }
    TqbXMLAttr *Append(const QString &AttrName, bool Value);
    TqbXMLAttr *Append(const QString &AttrName, double Value);
    TqbXMLAttr *Append(const QString &AttrName, qint64 Value);
    template <TqbXMLIntegral T>
    TqbXMLAttr *Append(const QString &AttrName, T Value) { return Append(AttrName, qint64(Value)); }
    void Delete(int index);
    void DeleteByName(const QString &AttrName);
    // Index of the (AttrNumber+1)-th attribute of that name, or -1.
    int FindIndex(const QString &AttrName, quint32 AttrNumber = 0) const;
    int Count() const { return int(FAttrList.size()); }
    TqbXMLAttr *AttrByName(const QString &AttrName, bool CreateIfNotExists);
    // With CreateIfNotExists one attribute is appended when missing, whatever AttrNumber is.
    TqbXMLAttr *AttrByName(const QString &AttrName, quint32 AttrNumber, bool CreateIfNotExists);
    template <TqbXMLIntegral T>
    TqbXMLAttr *AttrByName(const QString &, T) = delete; // an integer would become CreateIfNotExists
    TqbXMLAttr *AttrByIndex(int index) const;
    // Looked up without creating; df when missing (or when the text does not convert).
    bool AttrValueDf(const QString &AttrName, bool df) const;
    qint64 AttrValueDf(const QString &AttrName, qint64 df) const;
    template <TqbXMLIntegral T>
    qint64 AttrValueDf(const QString &AttrName, T df) const { return AttrValueDf(AttrName, qint64(df)); }
    double AttrValueDf(const QString &AttrName, double df) const;
    QString AttrValueDf(const QString &AttrName, const QString &df) const;
    QString AttrValueDf(const QString &AttrName, const char *df) const { return AttrValueDf(AttrName, QString::fromUtf8(df)); }
    // Find-or-create; never nullptr.
    TqbXMLAttr *Items(const QString &AttrName) { return AttrByName(AttrName, true); }
    TqbXMLAttr &operator[](const QString &AttrName) { return *Items(AttrName); }

private:
    friend class TqbXMLParser;
    friend class TqbXMLWriter;
    friend class TqbXMLNode;
    const TqbXMLAttr *Find(const QString &AttrName) const;
    std::vector<std::unique_ptr<TqbXMLAttr>> FAttrList;
};

class TqbXMLNode : public TqbXMLObject {
public:
    TqbXMLNode();
    explicit TqbXMLNode(const QString &AName, TqbXMLNodeType ANodeType = nNormal);
    ~TqbXMLNode();
    // Nodes made by the parser live in their document's arena; delete knows where.
    void operator delete(TqbXMLNode *p, std::destroying_delete_t);
    TqbXMLNode(const TqbXMLNode &) = delete;
    TqbXMLNode &operator=(const TqbXMLNode &) = delete;

    TqbXMLAttrs *Attr() { return &FqbXMLAttrs; }
    const TqbXMLAttrs *Attr() const { return &FqbXMLAttrs; }
    const QString &Name() const { return FName; }
    void SetName(const QString &v) { FName = v; }
    const QString &ValueRAW() const { return FValueRAW; }
    void SetValueRAW(const QString &v) { FValueRAW = v; }
    QBXML_TYPED_VALUE_ACCESSORS
    QString CData() const;
    void SetCData(const QString &v);
    TqbXMLNodeType NodeType() const { return FNodeType; }
    void SetNodeType(TqbXMLNodeType v) { FNodeType = v; }
    // Payload of nByteData and nOutputXMLRawData nodes; made on first use, open read-write.
    QBuffer *ByteStream();
    bool HasEndTag() const { return FHasEndTag; }
    void SetHasEndTag(bool v) { FHasEndTag = v; }

    // Children, values and attributes go; name, type, CDATA, byte stream and the end-tag flag stay.
    void Clear();
    void Add(TqbXMLNode *node); // takes ownership
    TqbXMLNode *Append(const QString &NodeName, TqbXMLNodeType NodeType = nNormal);
    TqbXMLNode *Append(const QString &NodeName, const QString &Value, TqbXMLNodeType NodeType = nNormal);
    TqbXMLNode *Append(const QString &NodeName, const char *Value, TqbXMLNodeType NodeType = nNormal) { return Append(NodeName, QString::fromUtf8(Value), NodeType); }
    TqbXMLNode *Append(const QString &NodeName, bool Value, TqbXMLNodeType NodeType = nNormal);
    TqbXMLNode *Append(const QString &NodeName, double Value, TqbXMLNodeType NodeType = nNormal);
    TqbXMLNode *Append(const QString &NodeName, qint64 Value, TqbXMLNodeType NodeType = nNormal);
    template <TqbXMLIntegral T>
    TqbXMLNode *Append(const QString &NodeName, T Value, TqbXMLNodeType NodeType = nNormal) { return Append(NodeName, qint64(Value), NodeType); }
    void Delete(int index);
    void DeleteByName(const QString &NodeName);
    // Moves a child (found by identity) to DestIndex; the others keep their order.
    void MoveToIndex(TqbXMLNode *nChild, int DestIndex);
    int FindIndex(const QString &NodeName, quint32 NodeNumber = 0, TqbXMLNodeType NodeType = nNormal,
                  bool CheckNodeType = false) const;
    int FindIndex(const TqbXMLNode *Node) const;
    // First child matching NodeByAttr; with Recursive, then each child's subtree in order.
    TqbXMLNode *FindNode(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                         bool Recursive);
    int Count() const { return int(FChildNodeList.size()); }
    TqbXMLNode *NodeByName(const QString &NodeName, bool CreateIfNotExists, TqbXMLNodeType NodeType = nNormal,
                           bool CheckNodeType = false);
    // With CreateIfNotExists one node is appended when missing, whatever NodeNumber is.
    TqbXMLNode *NodeByName(const QString &NodeName, quint32 NodeNumber, bool CreateIfNotExists,
                           TqbXMLNodeType NodeType = nNormal, bool CheckNodeType = false);
    // An integer or a node type where CreateIfNotExists belongs would silently become true (and a
    // node type in NodeNumber's place a number): such calls do not compile.
    template <TqbXMLIntegral T>
    TqbXMLNode *NodeByName(const QString &, T) = delete;
    template <TqbXMLIntegral T>
    TqbXMLNode *NodeByName(const QString &, T, TqbXMLNodeType, bool = false) = delete;
    template <typename... Rest>
    TqbXMLNode *NodeByName(const QString &, TqbXMLNodeType, Rest...) = delete;
    TqbXMLNode *NodeByIndex(int index) const;
    // First child of that name whose attributes carry every given name/value pair (case-insensitive).
    TqbXMLNode *NodeByAttr(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                           bool CreateIfNotExists);
    // Steps separated by "\", each "Name" or "Name>N" (the (N+1)-th child of that name, N an
    // unsigned 32-bit decimal; anything else counts as 0). An empty path gives nullptr.
    TqbXMLNode *NodeByPath(const QString &NodePath, bool CreateIfNotExists);
    // Typed reads of a child found without creating; df when missing.
    bool NodeValueDf(const QString &NodeName, bool df);
    qint64 NodeValueDf(const QString &NodeName, qint64 df);
    template <TqbXMLIntegral T>
    qint64 NodeValueDf(const QString &NodeName, T df) { return NodeValueDf(NodeName, qint64(df)); }
    double NodeValueDf(const QString &NodeName, double df);
    QString NodeValueDf(const QString &NodeName, const QString &df);
    QString NodeValueDf(const QString &NodeName, const char *df) { return NodeValueDf(NodeName, QString::fromUtf8(df)); }
    // Find-or-create an nNormal child; never nullptr.
    TqbXMLNode *Nodes(const QString &NodeName) { return NodeByName(NodeName, true, nNormal, false); }
    TqbXMLNode &operator[](const QString &NodeName) { return *Nodes(NodeName); }

    // Object serialization over Qt's reflection (qbXMLSerialize.cpp).
    void WriteObject(QObject *obj);
    void ReadObject(QObject *obj);
    void WriteStrings(const QStringList &ss);
    void ReadStrings(QStringList &ss);

    // Writes this node and its subtree, each line starting with LineBegin.
    void SaveToStream(QIODevice *AStream, const TqbXMLBuildConfig &BuildConfig, const QString &LineBegin = {},
                      const TqbXMLOnSaveNodeData &AOnSaveNodeData = {});

private:
    friend class TqbXMLParser;
    friend class TqbXMLWriter;
    friend class TqbXML;
    friend class TqbXMLArena;
    struct Extra; // CDATA and byte stream, rarely used, kept out of line
    Extra &MakeExtra();
    TqbXMLNode *AppendNew(const QString &NodeName, TqbXMLNodeType NodeType);

    TqbXMLNodeType FNodeType = nNormal;
    bool FHasEndTag = false;
    bool FPooled = false;
    TqbXMLAttrs FqbXMLAttrs;
    QString FName;
    QString FValueRAW;
    std::unique_ptr<Extra> FExtra;
    std::vector<std::unique_ptr<TqbXMLNode>> FChildNodeList;
};

#undef QBXML_TYPED_VALUE_ACCESSORS

class TqbXML : public TqbXMLObject {
public:
    explicit TqbXML(bool SettingsForSmallOutput = false);
    ~TqbXML();
    TqbXML(const TqbXML &) = delete;
    TqbXML &operator=(const TqbXML &) = delete;

    // The unnamed main node; its children are the document's top-level nodes. Never written.
    TqbXMLNode *MainNode() const { return FXML.get(); }
    const TqbXMLBuildConfig &BuildConfig() const { return FBuildConfig; }
    void SetBuildConfig(const TqbXMLBuildConfig &v) { FBuildConfig = v; }
    bool AllowNoEndTag() const { return FAllowNoEndTag; }
    void SetAllowNoEndTag(bool v) { FAllowNoEndTag = v; }
    bool Unicode() const { return FBuildConfig.FUnicode; }
    void SetUnicode(bool v) { FBuildConfig.FUnicode = v; }
    const QString &IndentStr() const { return FBuildConfig.FIndentStr; }
    void SetIndentStr(const QString &v) { FBuildConfig.FIndentStr = v; }
    const QString &NewLineStr() const { return FBuildConfig.FNewLineStr; }
    void SetNewLineStr(const QString &v) { FBuildConfig.FNewLineStr = v; }
    bool SaveEmptyNode() const { return FBuildConfig.FSaveEmptyNode; }
    void SetSaveEmptyNode(bool v) { FBuildConfig.FSaveEmptyNode = v; }
    bool SaveEmptyAttr() const { return FBuildConfig.FSaveEmptyAttr; }
    void SetSaveEmptyAttr(bool v) { FBuildConfig.FSaveEmptyAttr = v; }
    bool UseShortNode() const { return FBuildConfig.FUseShortNode; }
    void SetUseShortNode(bool v) { FBuildConfig.FUseShortNode = v; }
    bool TrimData() const { return FBuildConfig.FTrimData; }
    void SetTrimData(bool v) { FBuildConfig.FTrimData = v; }

    // The main node's operations.
    void Clear() { FXML->Clear(); }
    void Add(TqbXMLNode *node) { FXML->Add(node); }
    void Delete(int index) { FXML->Delete(index); }
    void DeleteByName(const QString &NodeName) { FXML->DeleteByName(NodeName); }
    int Count() const { return FXML->Count(); }
    int FindIndex(const QString &NodeName) const { return FXML->FindIndex(NodeName, 0, nNormal, false); }
    TqbXMLNode *NodeByIndex(int index) const { return FXML->NodeByIndex(index); }
    TqbXMLNode *NodeByName(const QString &NodeName, bool CreateIfNotExists, TqbXMLNodeType NewNodeType = nNormal)
    {
        return FXML->NodeByName(NodeName, CreateIfNotExists, NewNodeType, false);
    }
    // As for nodes: no integer or node type where CreateIfNotExists belongs.
    template <TqbXMLIntegral T>
    TqbXMLNode *NodeByName(const QString &, T, TqbXMLNodeType = nNormal) = delete;
    template <typename... Rest>
    TqbXMLNode *NodeByName(const QString &, TqbXMLNodeType, Rest...) = delete;
    TqbXMLNode *NodeByPath(const QString &NodePath, bool CreateIfNotExists) { return FXML->NodeByPath(NodePath, CreateIfNotExists); }
    TqbXMLNode *NodeByAttr(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                           bool CreateIfNotExists)
    {
        return FXML->NodeByAttr(NodeName, AttrNames, AttrValues, CreateIfNotExists);
    }
    template <typename... A>
    TqbXMLNode *Append(const QString &NodeName, A &&...args) { return FXML->Append(NodeName, std::forward<A>(args)...); }
    // The declaration: the main node's nSpec child "xml", appended when missing.
    TqbXMLNode *AddInfoNode() { return FXML->NodeByName(QStringLiteral("xml"), true, nSpec, true); }
    TqbXMLNode *Nodes(const QString &NodeName) { return FXML->Nodes(NodeName); }
    TqbXMLNode &operator[](const QString &NodeName) { return *Nodes(NodeName); }

    // Loading (qbXMLParser.cpp). Input that starts with FF FE, or any input when
    // ForceUnicodeWithoutID is set, is UTF-16LE; anything else is 8-bit text in the ANSI code page.
    // True when the whole input was parsed without error; what was parsed before an error stays.
    // A file that exists but cannot be opened throws platform::EFOpenError; a file or stream that
    // fails while being read throws platform::EReadError, and the document is then left untouched.
    bool LoadFromFile(const QString &FileName, bool ForceUnicodeWithoutID = false,
                      const TqbXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    bool LoadFromFile_Buffered(const QString &FileName, bool ForceUnicodeWithoutID = false,
                               const TqbXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    // Reads from the stream's current position to its end.
    bool LoadFromStream(QIODevice *AStream, bool ForceUnicodeWithoutID = false,
                        const TqbXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    // The string's UTF-16 units; pass ForceUnicodeWithoutID false only when it begins with U+FEFF.
    bool LoadFromString(const QString &AString, bool ForceUnicodeWithoutID = true,
                        const TqbXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    // Read only the leading declaration; it or nullptr.
    TqbXMLNode *LoadInfoFromFile(const QString &FileName);
    TqbXMLNode *LoadInfoFromStream(QIODevice *AStream);
    TqbXMLNode *LoadInfoFromString(const QString &AString);
    // Decodes and parses a whole buffer (what the other loads end in).
    bool LoadFromBuffer(const QByteArray &Buf, bool ForceUnicodeWithoutID = false, bool ParseOnlyInfoNode = false,
                        const TqbXMLOnParseNode &AOnParseNode = {});

    // Saving (qbXMLWriter.cpp). Stream and file errors throw platform::EFCreateError / EWriteError.
    // Missing folders on the way to the file are created.
    void SaveToFile(const QString &FileName, bool BuildWithoutUnicodeID = false,
                    const TqbXMLOnSaveNodeData &AOnSaveNodeData = {});
    void SaveToFile_Buffered(const QString &FileName, bool BuildWithoutUnicodeID = false,
                             const TqbXMLOnSaveNodeData &AOnSaveNodeData = {});
    // Writes at the stream's current position.
    void SaveToStream(QIODevice *AStream, bool BuildWithoutUnicodeID = false,
                      const TqbXMLOnSaveNodeData &AOnSaveNodeData = {});
    // The output read back as UTF-16 units (a mark becomes a leading U+FEFF); meant for Unicode().
    QString SaveToString(bool BuildWithoutUnicodeID = false, const TqbXMLOnSaveNodeData &AOnSaveNodeData = {});

    // The "parser" attribute written into the declaration.
    static QString ParserID();

private:
    std::unique_ptr<TqbXMLArena> FArena; // declared first: outlives the tree
    std::unique_ptr<TqbXMLNode> FXML;
    TqbXMLBuildConfig FBuildConfig;
    bool FAllowNoEndTag = false;
};

// ---------------------------------------------------------------------------------------------
// Object serialization

// A property's value as text and back (qbXMLPropertyText.cpp), shared by WriteObject/ReadObject and
// the storage component's remembered properties.
enum class TqbXMLPropertyKind { None, Int32, Int64, AnsiChar, WideChar, Enum, Bool, Set, Float, String, AnsiString,
                                Variant, Object, Strings };
TqbXMLPropertyKind qbXMLPropertyKind(const QMetaProperty &p);

// The rules on which the two users differ.
struct TqbXMLPropertyTextRules {
    // Unsigned integers written as the signed value of their size (uint 4294967295 as "-1") and
    // 32-bit texts read in the signed range; otherwise every integer as its own type's value.
    bool FUnsignedAsSigned;
    // A text that comes out empty is given only for string kinds (QString, QByteArray).
    bool FEmptyOnlyForStrings;
};
inline constexpr TqbXMLPropertyTextRules qbXMLObjectPropertyRules{true, false};
inline constexpr TqbXMLPropertyTextRules qbXMLRememberedPropertyRules{false, true};

// The text of a readable property; nothing for object references, string lists, types that are
// not stored, and texts the rules leave out.
std::optional<QString> PropertyToText(const QObject *obj, const QMetaProperty &p, const TqbXMLPropertyTextRules &rules);
// Sets a writable property from its text; false when it stays as it was (a type not stored as
// text, a name that is no member). A float text that is no number throws platform::EConvertError.
bool TextToProperty(QObject *obj, const QMetaProperty &p, const QString &text, const TqbXMLPropertyTextRules &rules);

// An object that stores itself under a node: SaveToXMLNode / LoadFromXMLNode run first; when
// StorePropertiesInXML() is false they are all that is stored and read, else the object's
// Q_PROPERTYs follow as for any QObject.
class TqbXMLStorageObject : public QObject, public TqbXMLObject {
    Q_OBJECT
public:
    explicit TqbXMLStorageObject(QObject *parent = nullptr) : QObject(parent) {}
    virtual bool StorePropertiesInXML() { return true; }
    virtual void SaveToXMLNode(TqbXMLNode *Node) = 0;
    virtual void LoadFromXMLNode(TqbXMLNode *Node) = 0;
};
