// The in-memory tree: lookups, creation, moves and deletion of nodes and attributes.
#include "qbXML/qbXML.h"
#include "qbXML/qbXMLPrivate.h"

#include <QBuffer>

#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TqbXMLAttrs

void TqbXMLAttrs::Add(TqbXMLAttr *attr)
{
    // The list takes ownership of attr; null is ignored.
    if (attr)
        FAttrList.emplace_back(attr);
}

// Does not look for an existing name, so duplicates can arise. The later ones are reached through
// AttrNumber in AttrByName.
TqbXMLAttr *TqbXMLAttrs::Append(const QString &AttrName)
{
    auto *a = new TqbXMLAttr;
    a->SetName(AttrName);
    FAttrList.emplace_back(a);
    return a;
}

TqbXMLAttr *TqbXMLAttrs::Append(const QString &AttrName, const QString &Value)
{
    TqbXMLAttr *a = Append(AttrName);
    a->SetValue(Value);
    return a;
}

// Among these overloads a string literal passed as Value selects this one, because pointer to bool
// is a standard conversion and beats the user-defined one to QString. Pass a QString to store
// text.
TqbXMLAttr *TqbXMLAttrs::Append(const QString &AttrName, bool Value)
{
    TqbXMLAttr *a = Append(AttrName);
    a->SetValueBool(Value);
    return a;
}

TqbXMLAttr *TqbXMLAttrs::Append(const QString &AttrName, double Value)
{
    TqbXMLAttr *a = Append(AttrName);
    a->SetValueExt(Value);
    return a;
}

TqbXMLAttr *TqbXMLAttrs::Append(const QString &AttrName, qint64 Value)
{
    TqbXMLAttr *a = Append(AttrName);
    a->SetValueInt(Value);
    return a;
}

// An index out of range is ignored, which lets DeleteByName pass on the -1 of a failed search.
void TqbXMLAttrs::Delete(int index)
{
    if (index >= 0 && index < Count())
        FAttrList.erase(FAttrList.begin() + index);
}

void TqbXMLAttrs::DeleteByName(const QString &AttrName)
{
    Delete(FindIndex(AttrName, 0));
}

// AttrNumber counts from zero among the matching names only. With attributes a, b, a and
// AttrNumber 1, the first a lowers the count to 0 and the second returns index 2.
int TqbXMLAttrs::FindIndex(const QString &AttrName, quint32 AttrNumber) const
{
    for (size_t i = 0; i < FAttrList.size(); ++i) {
        if (qbXMLSameText(FAttrList[i]->Name(), AttrName)) {
            if (AttrNumber == 0)
                return int(i);
            --AttrNumber;
        }
    }
    return -1;
}

TqbXMLAttr *TqbXMLAttrs::AttrByName(const QString &AttrName, bool CreateIfNotExists)
{
    return AttrByName(AttrName, 0, CreateIfNotExists);
}

// When the numbered match is missing, creation appends just one attribute, whatever AttrNumber
// was.
TqbXMLAttr *TqbXMLAttrs::AttrByName(const QString &AttrName, quint32 AttrNumber, bool CreateIfNotExists)
{
    const int i = FindIndex(AttrName, AttrNumber);
    if (i >= 0)
        return FAttrList[size_t(i)].get();
    return CreateIfNotExists ? Append(AttrName) : nullptr;
}

TqbXMLAttr *TqbXMLAttrs::AttrByIndex(int index) const
{
    return (index >= 0 && index < Count()) ? FAttrList[size_t(index)].get() : nullptr;
}

const TqbXMLAttr *TqbXMLAttrs::Find(const QString &AttrName) const
{
    // A failed search yields -1, which AttrByIndex turns into null.
    return AttrByIndex(FindIndex(AttrName, 0));
}

// Returns df when the attribute is missing, and otherwise hands df on to the attribute's own
// conversion.
bool TqbXMLAttrs::AttrValueDf(const QString &AttrName, bool df) const
{
    const TqbXMLAttr *a = Find(AttrName);
    return a ? a->ValueDf(df) : df;
}

qint64 TqbXMLAttrs::AttrValueDf(const QString &AttrName, qint64 df) const
{
    const TqbXMLAttr *a = Find(AttrName);
    return a ? a->ValueDf(df) : df;
}

double TqbXMLAttrs::AttrValueDf(const QString &AttrName, double df) const
{
    const TqbXMLAttr *a = Find(AttrName);
    return a ? a->ValueDf(df) : df;
}

// Unlike the typed overloads, this uses df only for a missing attribute; one that is present but
// empty returns its empty value.
QString TqbXMLAttrs::AttrValueDf(const QString &AttrName, const QString &df) const
{
    const TqbXMLAttr *a = Find(AttrName);
    return a ? a->Value() : df;
}

// ---------------------------------------------------------------------------------------------
// TqbXMLNode

TqbXMLNode::TqbXMLNode() = default;

TqbXMLNode::TqbXMLNode(const QString &AName, TqbXMLNodeType ANodeType) : FNodeType(ANodeType), FName(AName) {}

TqbXMLNode::~TqbXMLNode() = default;

// Allocates the rarely needed fields on first use, so a node without CDATA or a byte stream
// carries only a null pointer.
TqbXMLNode::Extra &TqbXMLNode::MakeExtra()
{
    if (!FExtra)
        FExtra = std::make_unique<Extra>();
    return *FExtra;
}

QString TqbXMLNode::CData() const
{
    return FExtra ? FExtra->FCData : QString();
}

void TqbXMLNode::SetCData(const QString &v)
{
    // Storing an empty text would change nothing here, so no Extra is allocated. Once Extra
    // exists, the empty text must be written to replace the old one.
    if (v.isEmpty() && !FExtra)
        return;
    MakeExtra().FCData = v;
}

// Creates and opens the buffer on the first call and returns the same one afterwards. The node
// owns it, so callers must not delete it.
QBuffer *TqbXMLNode::ByteStream()
{
    Extra &e = MakeExtra();
    if (!e.FByteStream) {
        e.FByteStream = std::make_unique<QBuffer>();
        e.FByteStream->open(QIODevice::ReadWrite);
    }
    return e.FByteStream.get();
}

// Destroys the whole subtree, so pointers to any descendant or attribute become invalid. The
// node's name and type stay.
void TqbXMLNode::Clear()
{
    FChildNodeList.clear();
    FValueRAW.clear();
    FqbXMLAttrs.Clear();
}

// Takes ownership, so node must not already belong to another parent; null is ignored.
void TqbXMLNode::Add(TqbXMLNode *node)
{
    if (node)
        FChildNodeList.emplace_back(node);
}

// Shared by the Append overloads and by NodeByName. The list holds pointers, so the returned node
// stays at its address while the list grows or is reordered.
TqbXMLNode *TqbXMLNode::AppendNew(const QString &NodeName, TqbXMLNodeType NodeType)
{
    auto *n = new TqbXMLNode(NodeName, NodeType);
    FChildNodeList.emplace_back(n);
    return n;
}

TqbXMLNode *TqbXMLNode::Append(const QString &NodeName, TqbXMLNodeType NodeType)
{
    return AppendNew(NodeName, NodeType);
}

TqbXMLNode *TqbXMLNode::Append(const QString &NodeName, const QString &Value, TqbXMLNodeType NodeType)
{
    TqbXMLNode *n = AppendNew(NodeName, NodeType);
    n->SetValue(Value);
    return n;
}

TqbXMLNode *TqbXMLNode::Append(const QString &NodeName, bool Value, TqbXMLNodeType NodeType)
{
    TqbXMLNode *n = AppendNew(NodeName, NodeType);
    n->SetValueBool(Value);
    return n;
}

TqbXMLNode *TqbXMLNode::Append(const QString &NodeName, double Value, TqbXMLNodeType NodeType)
{
    TqbXMLNode *n = AppendNew(NodeName, NodeType);
    n->SetValueExt(Value);
    return n;
}

TqbXMLNode *TqbXMLNode::Append(const QString &NodeName, qint64 Value, TqbXMLNodeType NodeType)
{
    TqbXMLNode *n = AppendNew(NodeName, NodeType);
    n->SetValueInt(Value);
    return n;
}

// Erasing destroys the child with its subtree and moves later siblings down by one index. An index
// out of range does nothing.
void TqbXMLNode::Delete(int index)
{
    if (index >= 0 && index < Count())
        FChildNodeList.erase(FChildNodeList.begin() + index);
}

void TqbXMLNode::DeleteByName(const QString &NodeName)
{
    // Type checking is off, so nNormal is only a filler and the first child of that name goes,
    // whatever its type.
    Delete(FindIndex(NodeName, 0, nNormal, false));
}

// DestIndex is the position the child has after the move. Does nothing if it is out of range or
// nChild is not a direct child.
void TqbXMLNode::MoveToIndex(TqbXMLNode *nChild, int DestIndex)
{
    if (DestIndex < 0 || DestIndex >= Count())
        return;
    const int from = FindIndex(nChild);
    if (from < 0 || from == DestIndex)
        return;
    auto b = FChildNodeList.begin();
    // Rotating shifts only the nodes in between and keeps their order. In A B C D, moving A to 2
    // gives B C A D, and moving D to 1 gives A D B C.
    if (from < DestIndex)
        std::rotate(b + from, b + from + 1, b + DestIndex + 1);
    else
        std::rotate(b + DestIndex, b + from, b + from + 1);
}

// NodeNumber counts from zero among the children that pass both tests, so with CheckNodeType set,
// children of another type do not use up a number.
int TqbXMLNode::FindIndex(const QString &NodeName, quint32 NodeNumber, TqbXMLNodeType NodeType,
                          bool CheckNodeType) const
{
    for (size_t i = 0; i < FChildNodeList.size(); ++i) {
        const TqbXMLNode *c = FChildNodeList[i].get();
        if (qbXMLSameText(c->FName, NodeName) && (!CheckNodeType || c->FNodeType == NodeType)) {
            if (NodeNumber == 0)
                return int(i);
            --NodeNumber;
        }
    }
    return -1;
}

// Compares addresses, not names or content.
int TqbXMLNode::FindIndex(const TqbXMLNode *Node) const
{
    for (size_t i = 0; i < FChildNodeList.size(); ++i)
        if (FChildNodeList[i].get() == Node)
            return int(i);
    return -1;
}

TqbXMLNode *TqbXMLNode::NodeByName(const QString &NodeName, bool CreateIfNotExists, TqbXMLNodeType NodeType,
                                   bool CheckNodeType)
{
    return NodeByName(NodeName, 0, CreateIfNotExists, NodeType, CheckNodeType);
}

// NodeType also becomes the type of a created node, even when CheckNodeType is off and the search
// ignored it.
TqbXMLNode *TqbXMLNode::NodeByName(const QString &NodeName, quint32 NodeNumber, bool CreateIfNotExists,
                                   TqbXMLNodeType NodeType, bool CheckNodeType)
{
    const int i = FindIndex(NodeName, NodeNumber, NodeType, CheckNodeType);
    if (i >= 0)
        return FChildNodeList[size_t(i)].get();
    return CreateIfNotExists ? AppendNew(NodeName, NodeType) : nullptr;
}

TqbXMLNode *TqbXMLNode::NodeByIndex(int index) const
{
    return (index >= 0 && index < Count()) ? FChildNodeList[size_t(index)].get() : nullptr;
}

// Finds the first direct child with this name that carries every given name and value pair; extra
// attributes do not matter. Lists of different length give null, even when creation is asked for.
TqbXMLNode *TqbXMLNode::NodeByAttr(const QString &NodeName, const QStringList &AttrNames,
                                   const QStringList &AttrValues, bool CreateIfNotExists)
{
    if (AttrNames.size() != AttrValues.size())
        return nullptr;
    if (AttrNames.isEmpty())
        return NodeByName(NodeName, CreateIfNotExists, nNormal, false);
    for (const auto &c : FChildNodeList) {
        if (!qbXMLSameText(c->FName, NodeName))
            continue;
        bool all = true;
        for (qsizetype i = 0; i < AttrNames.size() && all; ++i) {
            bool found = false;
            // Looks through all attributes rather than calling AttrByName, so where a name occurs
            // twice, either value can match.
            for (const auto &a : c->FqbXMLAttrs.FAttrList) {
                if (qbXMLSameText(a->Name(), AttrNames[i]) && qbXMLSameText(a->Value(), AttrValues[i])) {
                    found = true;
                    break;
                }
            }
            all = found;
        }
        if (all)
            return c.get();
    }
    if (!CreateIfNotExists)
        return nullptr;
    auto *n = new TqbXMLNode(NodeName, nNormal);
    for (qsizetype i = 0; i < AttrNames.size(); ++i)
        n->FqbXMLAttrs.AttrByName(AttrNames[i], true)->SetValue(AttrValues[i]);
    // The node joins the tree only once its attributes are set.
    FChildNodeList.emplace_back(n);
    return n;
}

// Tests the direct children first, then descends into each in turn. A deep match below the first
// child therefore wins over a shallower one below the second. The node it is called on is not
// tested itself.
TqbXMLNode *TqbXMLNode::FindNode(const QString &NodeName, const QStringList &AttrNames,
                                 const QStringList &AttrValues, bool Recursive)
{
    TqbXMLNode *r = NodeByAttr(NodeName, AttrNames, AttrValues, false);
    if (r || !Recursive)
        return r;
    for (const auto &c : FChildNodeList)
        if ((r = c->FindNode(NodeName, AttrNames, AttrValues, true)))
            return r;
    return nullptr;
}

// Walks down one child per step, with steps parted by a backslash and an optional zero-based
// number after '>'. For example A\B>1 takes the first A and in it the second B. With
// CreateIfNotExists, missing steps are added on the way; without it, the first missing step ends
// the walk with null.
TqbXMLNode *TqbXMLNode::NodeByPath(const QString &NodePath, bool CreateIfNotExists)
{
    if (NodePath.isEmpty())
        return nullptr;
    TqbXMLNode *node = this;
    QStringView rest(NodePath);
    for (;;) {
        const qsizetype slash = rest.indexOf(QChar('\\'));
        const QStringView step = slash < 0 ? rest : rest.first(slash);
        const qsizetype gt = step.indexOf(QChar('>'));
        const QString name = (gt < 0 ? step : step.first(gt)).toString();
        quint32 number = 0;
        if (gt >= 0) {
            // Text that is not a decimal number in the unsigned 32-bit range counts as 0.
            const qint64 n = TextToInt(step.sliced(gt + 1).toString(), 0);
            if (n >= 0 && n <= std::numeric_limits<quint32>::max())
                number = quint32(n);
        }
        node = node->NodeByName(name, number, CreateIfNotExists, nNormal, false);
        if (!node || slash < 0 || slash + 1 >= rest.size())
            return node;
        rest = rest.sliced(slash + 1);
    }
}

// Reads the first direct child of that name, whatever its type. Creation is off, so asking for a
// value does not change the tree.
bool TqbXMLNode::NodeValueDf(const QString &NodeName, bool df)
{
    const TqbXMLNode *c = NodeByName(NodeName, false, nNormal, false);
    return c ? c->ValueDf(df) : df;
}

qint64 TqbXMLNode::NodeValueDf(const QString &NodeName, qint64 df)
{
    const TqbXMLNode *c = NodeByName(NodeName, false, nNormal, false);
    return c ? c->ValueDf(df) : df;
}

double TqbXMLNode::NodeValueDf(const QString &NodeName, double df)
{
    const TqbXMLNode *c = NodeByName(NodeName, false, nNormal, false);
    return c ? c->ValueDf(df) : df;
}

// df stands in only for a missing child; an empty one returns its own empty value.
QString TqbXMLNode::NodeValueDf(const QString &NodeName, const QString &df)
{
    const TqbXMLNode *c = NodeByName(NodeName, false, nNormal, false);
    return c ? c->Value() : df;
}

// ---------------------------------------------------------------------------------------------
// TqbXML

TqbXMLBuildConfig TqbXMLBuildConfig::SmallOutput()
{
    TqbXMLBuildConfig c;
    // Drops indentation and line breaks; settings not touched here keep their initial values.
    c.FIndentStr.clear();
    c.FNewLineStr.clear();
    c.FAddInfoNode = false;
    return c;
}

// The root node exists from construction on, so FXML can be used before anything is added. The
// argument affects only the build settings, not the tree.
TqbXML::TqbXML(bool SettingsForSmallOutput)
    : FXML(std::make_unique<TqbXMLNode>()),
      FBuildConfig(SettingsForSmallOutput ? TqbXMLBuildConfig::SmallOutput() : TqbXMLBuildConfig::Defaults())
{
    FXML->FHasEndTag = true;
}

TqbXML::~TqbXML() = default;

QString TqbXML::ParserID()
{
    return QStringLiteral("qbXML for Norvela");
}
