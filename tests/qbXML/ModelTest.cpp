// The tree: lookups by name, number, path and attributes, creation, moves and deletion.
#include "qbXML/qbXML.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace {

// Builds small trees by hand, without the parser, and checks how nodes and attributes are found,
// created, moved, deleted and read as typed values. Many lookups take a flag that allows creation,
// so the tests compare Count before and after to see whether a call added something, and compare
// pointers to tell a found node from a new one. Names lists the direct children in order, which
// lets a test check a whole sequence after a move or deletion. The concepts in the middle check at
// compile time which argument lists NodeByName and AttrByName accept.
QStringList Names(const TqbXMLNode *n)
{
    QStringList r;
    for (int i = 0; i < n->Count(); ++i)
        r << n->NodeByIndex(i)->Name();
    return r;
}

TEST(Model, NewDocumentAndPresets)
{
    TqbXML doc;
    EXPECT_TRUE(doc.MainNode()->Name().isEmpty());
    EXPECT_EQ(doc.MainNode()->Count(), 0);
    EXPECT_TRUE(doc.MainNode()->HasEndTag());
    EXPECT_FALSE(doc.AllowNoEndTag());
    EXPECT_EQ(doc.IndentStr(), "\t");
    EXPECT_EQ(doc.NewLineStr(), "\r\n");
    EXPECT_TRUE(doc.BuildConfig().FAddInfoNode);
    EXPECT_TRUE(doc.Unicode() && doc.UseShortNode() && doc.TrimData());
    EXPECT_FALSE(doc.SaveEmptyNode() || doc.SaveEmptyAttr());

    // Passing true selects the compact preset: no indentation, line breaks or info node, with the
    // other settings as before.
    TqbXML small(true);
    EXPECT_TRUE(small.IndentStr().isEmpty());
    EXPECT_TRUE(small.NewLineStr().isEmpty());
    EXPECT_FALSE(small.BuildConfig().FAddInfoNode);
    EXPECT_TRUE(small.Unicode() && small.UseShortNode() && small.TrimData());

    // A node made on its own starts without an end tag, unlike the main node of a document.
    TqbXMLNode n;
    EXPECT_FALSE(n.HasEndTag());
    EXPECT_EQ(n.NodeType(), nNormal);
    EXPECT_EQ(n.Tag, 0);
}

TEST(Model, FindIndexCountsMatchesWithoutRegardToCase)
{
    TqbXMLNode n;
    n.Append("Host");
    n.Append("Other");
    n.Append("HOST", nSpec);
    // The number counts matches from 0, but the result is a position among all children: match 1
    // is "HOST" at position 2. The last argument says whether the type must match too; with it set
    // there is only one normal "host", so match 1 gives -1.
    EXPECT_EQ(n.FindIndex("host", 0, nNormal, false), 0);
    EXPECT_EQ(n.FindIndex("host", 1, nNormal, false), 2);
    EXPECT_EQ(n.FindIndex("host", 2, nNormal, false), -1);
    EXPECT_EQ(n.FindIndex("host", 0, nSpec, true), 2);
    EXPECT_EQ(n.FindIndex("host", 1, nNormal, true), -1);
    EXPECT_EQ(n.FindIndex(n.NodeByIndex(1)), 1);
    TqbXMLNode stranger;
    EXPECT_EQ(n.FindIndex(&stranger), -1);
    // Polish letters upper-case too.
    n.Append("żółw");
    EXPECT_EQ(n.FindIndex("ŻÓŁW"), 3);
}

TEST(Model, NodeByNameCreatesOneNodeOfTheAskedType)
{
    TqbXMLNode n;
    TqbXMLNode *x = n.Append("x");
    // With the type checked, the normal "x" does not count as a match, so a second "x" is made
    // beside it.
    TqbXMLNode *markup = n.NodeByName("x", true, nSpec, true);
    ASSERT_NE(markup, x);
    EXPECT_EQ(markup->NodeType(), nSpec);
    EXPECT_EQ(n.Count(), 2);
    // Without the type check the first "x" wins, although it is not nSpec.
    EXPECT_EQ(n.NodeByName("X", true, nSpec, false), x);
    // A missing (N+1)-th appends only one node.
    TqbXMLNode *third = n.NodeByName("x", 5u, true);
    EXPECT_EQ(n.Count(), 3);
    EXPECT_EQ(n.NodeByIndex(2), third);
    EXPECT_EQ(n.NodeByName("y", false), nullptr);
    EXPECT_EQ(n.Count(), 3);
}

TEST(Model, NodesIsFindOrCreate)
{
    TqbXMLNode n;
    TqbXMLNode *a = n.Nodes("a");
    // The brackets return the same node as Nodes, as a reference. Both create what is missing, so
    // even a read through them can grow the tree; NodeByName with false cannot.
    EXPECT_EQ(&n["A"], a);
    EXPECT_EQ(n.Count(), 1);
    TqbXML doc;
    doc["Root"]["Child"].SetValue("v");
    EXPECT_EQ(doc.Nodes("root")->Nodes("child")->Value(), "v");
    EXPECT_EQ(doc.Count(), 1);
}

TEST(Model, NodeByPath)
{
    TqbXMLNode n;
    TqbXMLNode *a0 = n.Append("A");
    // A step is a name with an optional number counted from 0. Only one A exists, so the third is
    // missing and a single A is appended, as number 1, with B inside it. The same B is therefore
    // found later as "A>1\B", not "A>2\B".
    TqbXMLNode *b = n.NodeByPath("A>2\\B", true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Names(&n), QStringList({"A", "A"}));
    EXPECT_EQ(n.NodeByIndex(1)->NodeByIndex(0), b);
    EXPECT_EQ(b->Name(), "B");

    EXPECT_EQ(n.NodeByPath("a", false), a0);
    EXPECT_EQ(n.NodeByPath("a\\", false), a0);
    EXPECT_EQ(n.NodeByPath("A>1\\b", false), b);
    EXPECT_EQ(n.NodeByPath("A>1\\b\\", false), b);
    EXPECT_EQ(n.NodeByPath("A>x\\B", false), nullptr);  // not a number: the first A
    EXPECT_EQ(n.NodeByPath("A>x", false), a0);
    EXPECT_EQ(n.NodeByPath("A>2", false), nullptr);
    EXPECT_EQ(n.NodeByPath("Z\\B", false), nullptr);
    // An empty path gives null even when creation is allowed.
    EXPECT_EQ(n.NodeByPath("", true), nullptr);
    EXPECT_EQ(n.Count(), 2);

    TqbXMLNode *deep = n.NodeByPath("P\\Q\\R", true);
    EXPECT_EQ(n.NodeByPath("p\\q\\r", false), deep);

    // Numbers are unsigned 32-bit: past the signed range they are still numbers, not 0.
    EXPECT_EQ(n.NodeByPath("A>2147483648", false), nullptr);
    EXPECT_EQ(n.NodeByPath("A>4294967295", false), nullptr);
    EXPECT_EQ(n.NodeByPath("A>4294967296", false), a0); // beyond 32 bits: not a number
    EXPECT_EQ(n.NodeByPath("A>-1", false), a0);
    // The children are now A, A, P, so the new A is the third of its name but stands at position
    // 3.
    TqbXMLNode *made = n.NodeByPath("A>4294967295", true); // one more A, the third
    EXPECT_EQ(made, n.NodeByIndex(n.Count() - 1));
    EXPECT_EQ(n.FindIndex("A", 2), n.Count() - 1);
}

// Calls where an integer or a node type would silently stand for CreateIfNotExists.
template <typename N>
concept NameAndInteger = requires(N &n) { n.NodeByName(QString(), 1); };
template <typename N>
concept NameIntegerAndType = requires(N &n) { n.NodeByName(QString(), 1, nSpec); };
template <typename N>
concept NameAndType = requires(N &n) { n.NodeByName(QString(), nSpec); };
template <typename N>
concept NameTypeAndFlag = requires(N &n) { n.NodeByName(QString(), nSpec, true); };
// From here on come argument lists that must stay valid, except for the attribute name followed by
// a bare integer.
template <typename N>
concept NameNumberAndFlag = requires(N &n) { n.NodeByName(QString(), 1, true); };
template <typename N>
concept NameAndFlagAndType = requires(N &n) { n.NodeByName(QString(), true, nSpec); };
template <typename A>
concept AttrNameAndInteger = requires(A &a) { a.AttrByName(QString(), 1); };
template <typename A>
concept AttrNameNumberAndFlag = requires(A &a) { a.AttrByName(QString(), 1, true); };

// These fail the build, not a test run, if a new overload or default argument lets such a call
// compile.
static_assert(!NameAndInteger<TqbXMLNode> && !NameAndInteger<TqbXML>);
static_assert(!NameIntegerAndType<TqbXMLNode> && !NameIntegerAndType<TqbXML>);
static_assert(!NameAndType<TqbXMLNode> && !NameAndType<TqbXML>);
static_assert(!NameTypeAndFlag<TqbXMLNode> && !NameTypeAndFlag<TqbXML>);
static_assert(!AttrNameAndInteger<TqbXMLAttrs>);
// The accepted forms also guard the refusals above: if NodeByName were renamed, each refusal would
// still hold, but these would not.
static_assert(NameNumberAndFlag<TqbXMLNode> && NameAndFlagAndType<TqbXMLNode> && NameAndFlagAndType<TqbXML>);
static_assert(AttrNameNumberAndFlag<TqbXMLAttrs>);

TEST(Model, NodeByAttr)
{
    TqbXMLNode n;
    TqbXMLNode *other = n.Append("host");
    other->Attr()->Append("nazwa", "inny");
    TqbXMLNode *host = n.Append("host");
    host->Attr()->Append("adres", "1.2.3.4");
    host->Attr()->Append("nazwa", "komp");
    // Names and values both compare without regard to case, and the first "host" is passed over
    // because its value differs.
    EXPECT_EQ(n.NodeByAttr("Host", {"Nazwa"}, {"KOMP"}, false), host);
    EXPECT_EQ(n.NodeByAttr("Host", {"Nazwa", "ADRES"}, {"KOMP", "1.2.3.4"}, false), host);
    EXPECT_EQ(n.NodeByAttr("Host", {"Nazwa"}, {"nic"}, false), nullptr);
    // With no attributes asked for, the name alone decides, so the first "host" is returned.
    EXPECT_EQ(n.NodeByAttr("Host", {}, {}, false), other);
    // Values compare unescaped.
    host->Attr()->Append("opis", "a<b");
    EXPECT_EQ(n.NodeByAttr("host", {"opis"}, {"A<B"}, false), host);

    // Lists of different lengths give null, and nothing is created despite the flag.
    EXPECT_EQ(n.NodeByAttr("Host", {"Nazwa"}, {"a", "b"}, true), nullptr);
    EXPECT_EQ(n.Count(), 2);

    // "k" and "K" are one attribute, so three pairs make two attributes, and the first keeps its
    // position.
    TqbXMLNode *made = n.NodeByAttr("New", {"k", "j", "K"}, {"1", "2", "3&"}, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(n.Count(), 3);
    EXPECT_EQ(made->Attr()->Count(), 2);
    EXPECT_EQ(made->Attr()->AttrByIndex(0)->Value(), "3&"); // a name given twice keeps the later value
    EXPECT_EQ(made->Attr()->AttrByIndex(0)->ValueRAW(), "3&amp;");
    EXPECT_FALSE(made->HasEndTag());
}

TEST(Model, FindNodeLooksAtAllChildrenBeforeDescending)
{
    TqbXMLNode root;
    TqbXMLNode *first = root.Append("a");
    TqbXMLNode *deepInFirst = first->Append("x");
    deepInFirst->Attr()->Append("id", "1");
    TqbXMLNode *second = root.Append("b");
    TqbXMLNode *inSecond = second->Append("x");
    inSecond->Attr()->Append("id", "1");
    // No direct child is called "x", so the search descends in child order and meets the one under
    // "a" before the one under "b".
    EXPECT_EQ(root.FindNode("x", {"id"}, {"1"}, true), deepInFirst);
    EXPECT_EQ(root.FindNode("x", {"id"}, {"1"}, false), nullptr);
    // Added last, yet found first, because a direct child comes before any deeper match.
    TqbXMLNode *top = root.Append("x");
    top->Attr()->Append("id", "1");
    EXPECT_EQ(root.FindNode("x", {"id"}, {"1"}, true), top);
    EXPECT_EQ(root.FindNode("x", {"id"}, {"2"}, true), nullptr);
}

TEST(Model, DeleteMoveAndClear)
{
    TqbXMLNode n;
    for (const char *name : {"a", "b", "c", "d"})
        n.Append(name);
    TqbXMLNode *b = n.NodeByIndex(1);
    // Indexes outside 0 to Count - 1, a node of another parent and null are all ignored. That
    // includes a move to 4, which equals Count: the last position is 3.
    n.Delete(-1);
    n.Delete(4);
    n.MoveToIndex(b, 4);
    n.MoveToIndex(b, -1);
    TqbXMLNode stranger;
    n.MoveToIndex(&stranger, 0);
    n.MoveToIndex(nullptr, 0);
    EXPECT_EQ(Names(&n), QStringList({"a", "b", "c", "d"}));

    // The target is the node's final position: b goes from 1 to 3, and c and d each move down by
    // one.
    n.MoveToIndex(b, 3);
    EXPECT_EQ(Names(&n), QStringList({"a", "c", "d", "b"}));
    n.MoveToIndex(b, 0);
    EXPECT_EQ(Names(&n), QStringList({"b", "a", "c", "d"}));
    n.MoveToIndex(n.NodeByIndex(3), 1);
    EXPECT_EQ(Names(&n), QStringList({"b", "d", "a", "c"}));

    n.Append("A", nComment);
    n.DeleteByName("a"); // the first of that name, whatever its type
    EXPECT_EQ(Names(&n), QStringList({"b", "d", "c", "A"}));
    n.Delete(1);
    EXPECT_EQ(Names(&n), QStringList({"b", "c", "A"}));

    n.SetName("keep");
    n.SetCData("cdata");
    n.SetValue("v");
    n.Attr()->Append("k", "v");
    n.ByteStream()->write("xy");
    n.SetHasEndTag(true);
    // Clear drops the value, attributes and children, but the name, CDATA, byte stream and end tag
    // flag stay, so code that reuses a node must reset those itself.
    n.Clear();
    EXPECT_EQ(n.Name(), "keep");
    EXPECT_EQ(n.CData(), "cdata");
    EXPECT_TRUE(n.ValueRAW().isEmpty());
    EXPECT_EQ(n.Attr()->Count(), 0);
    EXPECT_EQ(n.Count(), 0);
    EXPECT_EQ(n.ByteStream()->data(), "xy");
    EXPECT_TRUE(n.HasEndTag());
}

TEST(Model, AttributesLookupCreateAndDelete)
{
    TqbXMLNode n;
    TqbXMLAttrs *a = n.Attr();
    // Number 3 is asked of an empty list, yet only one attribute is made, so it is number 0.
    TqbXMLAttr *made = a->AttrByName("k", 3u, true);
    EXPECT_EQ(a->Count(), 1);
    EXPECT_EQ(made->Name(), "k");
    EXPECT_TRUE(made->ValueRAW().isEmpty());
    EXPECT_EQ(a->AttrByName("K", false), made);
    EXPECT_EQ(a->AttrByName("k", 1u, false), nullptr);
    // Append does not look for an existing name, so the list can hold duplicates that differ only
    // in number.
    a->Append("K", "second");
    EXPECT_EQ(a->FindIndex("k", 1), 1);
    EXPECT_EQ(a->AttrByName("k", 1u, false)->Value(), "second");
    EXPECT_EQ(&(*a)["k"], made);
    EXPECT_EQ(a->Items("new")->Name(), "new");
    EXPECT_EQ(a->Count(), 3);
    EXPECT_EQ(a->AttrByIndex(3), nullptr);
    EXPECT_EQ(a->AttrByIndex(-1), nullptr);
    a->Delete(7);
    // Only the first match goes, so the attribute with "second" moves to position 0.
    a->DeleteByName("K");
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(a->AttrByIndex(0)->Value(), "second");
    // The constructor takes plain text; the raw value is its escaped form.
    a->Add(new TqbXMLAttr("x", "<&>"));
    EXPECT_EQ(a->AttrByName("x", false)->ValueRAW(), "&lt;&amp;&gt;");
    a->Clear();
    EXPECT_EQ(a->Count(), 0);
}

TEST(Model, TypedValuesAndDefaults)
{
    TqbXMLNode n;
    n.Append("b", true);
    n.Append("i", qint64(-12));
    n.Append("i32", 7);
    n.Append("s", "a<b");
    // Only the number is checked for this one, since its text follows the decimal separator of the
    // locale.
    n.Append("e", 2.5);
    EXPECT_EQ(n.Nodes("b")->ValueRAW(), "T");
    EXPECT_TRUE(n.Nodes("b")->ValueBool());
    EXPECT_EQ(n.Nodes("i")->ValueInt(), -12);
    EXPECT_EQ(n.Nodes("i32")->ValueRAW(), "7");
    EXPECT_EQ(n.Nodes("s")->ValueRAW(), "a&lt;b");
    EXPECT_DOUBLE_EQ(n.Nodes("e")->ValueExt(), 2.5);

    // The type of the default picks the conversion: 5 reads an integer, "df" text, false a bool.
    // The default is returned both for a missing node and for a value that does not convert.
    EXPECT_EQ(n.NodeValueDf("i", 5), -12);
    EXPECT_EQ(n.NodeValueDf("missing", 5), 5);
    EXPECT_EQ(n.NodeValueDf("s", 5), 5);    // not a number
    EXPECT_EQ(n.NodeValueDf("s", "df"), "a<b");
    EXPECT_EQ(n.NodeValueDf("missing", "df"), "df");
    EXPECT_EQ(n.NodeValueDf("b", false), true);
    EXPECT_DOUBLE_EQ(n.NodeValueDf("e", 0.0), 2.5);
    EXPECT_EQ(n.Count(), 5); // lookups do not create

    TqbXMLNode *s = n.Nodes("s");
    EXPECT_EQ(s->ValueDf(true), true);
    EXPECT_EQ(s->GetValueIntDf(9), 9);
    EXPECT_DOUBLE_EQ(s->GetValueExtDf(1.25), 1.25);
    // Without a default given, text that does not convert reads as 0 or false.
    EXPECT_EQ(s->ValueInt(), 0);
    EXPECT_FALSE(s->ValueBool());

    TqbXMLAttrs *a = n.Attr();
    a->Append("n", qint64(3));
    a->Append("f", false);
    EXPECT_EQ(a->AttrValueDf("n", 0), 3);
    EXPECT_EQ(a->AttrValueDf("f", true), false);
    EXPECT_EQ(a->AttrValueDf("none", "x"), "x");
    EXPECT_EQ(a->AttrValueDf("n", QString("x")), "3");
    EXPECT_EQ(a->Count(), 2);
}

} // namespace
