/*
 * Exercises the XML reader, the node tree, the text store and a round trip through the writer.
 * Text is parsed from memory with ParseText or from disk with LoadFile. The resulting nodes are
 * walked through first-child and next links, and attributes appear among the children with
 * IsAttribute set. Find follows a path of space-separated names, and nodes built or changed in
 * code take the CGTextStore that holds their text. Each parse returns an int result and writes a
 * message cut to a given size. A fixture with a temporary folder covers file encodings, error
 * messages that name files, and inclusion of other files.
 */
#include "base/CGXml.h"
#include "TestHelpers.h"
#include "base/CGTextStore.h"
#include "base/CGXmlWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// Keeps the result code and the message together, so table cases can compare both.
struct Parsed
{
    int result;
    QString error;
};

// The message size is fixed at 256, and the source name defaults to "mem", the prefix the expected
// messages for memory text carry.
Parsed Parse(CGXml& doc, const QString& text, QStringView expectedRoot = {}, QStringView source = u"mem")
{
    QString error;
    const int result = doc.ParseText(source, text, error, 256, expectedRoot);
    return {result, error};
}

// Renders each child as name=text, with @ before attributes, joined by commas. One string then
// compares the order, kind and text of all children. An element that has only child elements shows
// an empty text.
QString Children(const CGXmlNode* node)
{
    QStringList parts;
    for (const CGXmlNode* c = node->GetFirstChild(); c; c = c->GetNext())
        parts << (c->IsAttribute() ? u"@"_qs : QString()) + c->GetName().toString() + u'=' +
                     c->GetText().toString();
    return parts.join(u',');
}

} // namespace

TEST(CGXmlReader, ElementsAttributesAndEmptyTags)
{
    CGXml doc;
    // The CR LF and spaces between tags are whitespace only, so they become no text.
    ASSERT_EQ(Parse(doc, u"<A>\r\n <B>x</B>\r\n <C/>\r\n <D x=\"1\" y=\"a&amp;b\"/>\r\n</A>"_qs).result,
              XmlOk);
    const CGXmlNode* a = doc.GetRoot();
    EXPECT_EQ(a->GetName(), u"A");
    EXPECT_EQ(Children(a), u"B=x,C=,D=");
    EXPECT_TRUE(a->FindChild(u"C")->IsEmptyTag());
    EXPECT_FALSE(a->FindChild(u"B")->IsEmptyTag());
    const CGXmlNode* d = a->FindChild(u"D");
    // D carries attributes, so IsEmptyTag is false even though it is written as <D .../>.
    EXPECT_FALSE(d->IsEmptyTag()); // the empty-tag flag is for tags without attributes
    EXPECT_EQ(Children(d), u"@x=1,@y=a&b");
    // The second argument of FindChild picks attributes when true and elements when false.
    EXPECT_EQ(d->FindChild(u"y", true)->GetText(), u"a&b");
    EXPECT_EQ(d->FindChild(u"x", false)->GetText(), u"1");
    // B is an element, so a search among attributes finds nothing.
    EXPECT_EQ(a->FindChild(u"B", true), nullptr);
    // Without the flag the attribute x is still found, and an attribute node has no children.
    EXPECT_EQ(d->FindChild(u"x")->GetFirstChild(), nullptr);
    EXPECT_EQ(d->GetParent(), a);
    // Find splits the path on spaces and accepts the doubled space. The last name may be an
    // attribute.
    EXPECT_EQ(doc.Find(u"D  y")->GetText(), u"a&b");
    EXPECT_EQ(doc.Find(u"D z"), nullptr);
}

TEST(CGXmlReader, TextRules)
{
    const struct
    {
        const char16_t* source;
        const char16_t* text;
    } cases[] = {
        {u"<A>t1<B/>t2</A>", u"t2"},                  // of mixed content only the last piece remains
        {u"<A>  x y  </A>", u"  x y  "},              // spaces around text are kept
        {u"<A> \r\n\t </A>", u""},                    // whitespace alone is no text
        {u"<A>&lt;&#65;&#x42;&abc;</A>", u"<ABabc;"}, // a stray ampersand is dropped
        {u"<A>&#0;&#x110000;z</A>", u"z"},            // code point 0 or beyond Unicode gives nothing
        {u"<A>&#12a&#x;&#X41;</A>", u"12a;X41;"},     // "&#" or "&#x" without a full form is dropped
        {u"<A>&#x1F600;</A>", u"\U0001F600"},
        {u"<A><![CDATA[<b>&amp;]]></A>", u"<b>&amp;"},
        {u"<A>&quot;&apos;&gt;</A>", u"\"'>"},
    };
    // Each case parses into a fresh document, so no tree from an earlier case remains.
    for (const auto& c : cases) {
        CGXml doc;
        ASSERT_EQ(Parse(doc, QString::fromUtf16(c.source)).result, XmlOk)
            << QString::fromUtf16(c.source).toStdString();
        EXPECT_EQ(doc.GetRoot()->GetText(), QStringView(c.text))
            << QString::fromUtf16(c.source).toStdString();
    }
}

TEST(CGXmlReader, NamesDropPrefixesAndKeepNonSpaceWhitespace)
{
    CGXml doc;
    // The part before the colon is dropped from element and attribute names alike, so Find and
    // FindChild use the bare names Root, Item and b.
    ASSERT_EQ(Parse(doc, u"<ns:Root><x:Item a:b=\"1\">v</x:Item></ns:Root>"_qs).result, XmlOk);
    EXPECT_EQ(doc.GetRoot()->GetName(), u"Root");
    const CGXmlNode* item = doc.Find(u"Item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetText(), u"v");
    EXPECT_EQ(item->FindChild(u"b", true)->GetText(), u"1");
}

TEST(CGXmlReader, MalformedDocumentsAndTheirMessages)
{
    const struct
    {
        const char16_t* source;
        const char16_t* root;
        int result;
        const char16_t* error;
    } cases[] = {
        {u"", u"TOVI", XmlNoTokens, u""},
        {u"  \r\n", nullptr, XmlMalformed, u"mem : Malformed file (not XML)"},
        {u"hello<A/>", nullptr, XmlMalformed, u"mem : Malformed file (not XML)"},
        {u"\uFEFF<A/>", nullptr, XmlMalformed, u"mem : Malformed file (not XML)"},
        {u"<OTHER/>", u"TOVI", XmlMalformed, u"mem : Expecting TOVI got OTHER"},
        {u"<A/>text<B/>", nullptr, XmlMalformed, u"mem : Malformed file (el:text)"},
        {u"<A/></B>", nullptr, XmlMalformed, u"mem : Malformed file (el:B)"},
        {u"<A>\n<B>\n</A>", nullptr, XmlMalformed, u"\\ Error (Line 3): No match for element B"},
        {u"<A><B>", nullptr, XmlMalformed, u"\\ Error (Line 1): Can't load element B"},
        {u"<A>\n<B>x", nullptr, XmlMalformed, u"\\ Error (Line 2): Can't load element B"},
        {u"<A>\n<B>x<C/>", nullptr, XmlMalformed, u"\\ Error (Line 2): No match for element B"},
        {u"<A x='1'/>", nullptr, XmlMalformed, u"mem : Malformed file (not XML)"},
        {u"<A><B x = \"1\"/></A>", nullptr, XmlMalformed, u"\\ Error (Line 1): Can't load element B"},
        {u"<?xml version=\"1.0\"?><A/>", nullptr, XmlMalformed, u"mem : Malformed file (not XML)"},
        {u"<A><!-- c --></A>", nullptr, XmlMalformed, u"\\ Error (Line 1): Can't load element "},
        {u"<A><![CDATA[x]></A>", nullptr, XmlMalformed, u"mem : Malformed file (not XML)"},
        {u"<A><B/ ></A>", nullptr, XmlMalformed, u"\\ Error (Line 1): Can't load element B"},
        {u"<A><INCLUDEXMLFILE></INCLUDEXMLFILE></A>", nullptr, XmlMalformed,
         u"\\ Error (line 1): Expected Filename"},
        // Text from memory never opens a local file.
        {u"<A><INCLUDEXMLFILE>/etc/passwd</INCLUDEXMLFILE></A>", nullptr, XmlMalformed,
         u"\\ Error (line 1): Can't open Filename /etc/passwd"},
    };
    for (const auto& c : cases) {
        CGXml doc;
        const QString source = QStringView(c.source).toString();
        const Parsed p = Parse(doc, source, c.root ? QStringView(c.root) : QStringView());
        EXPECT_EQ(p.result, c.result) << source.toStdString();
        EXPECT_EQ(p.error, QStringView(c.error)) << source.toStdString();
    }
}

// Line feeds after a decoded reference (where the decoded text moves down), inside CDATA and inside an
// end tag all count, and the decoded values keep them.
TEST(CGXmlReader, LinesCountPastReferencesCDataAndEndTags)
{
    const QString head = u"<R v=\"&amp;\n\" w=\"\n&lt;\">\r\n\t<T>&gt;\nx</T \n>\n<![CDATA[\n]]>\n"_qs;
    CGXml doc;
    ASSERT_EQ(Parse(doc, head + u"</R>"_qs).result, XmlOk);
    EXPECT_EQ(Children(doc.GetRoot()), u"@v=&\n,@w=\n<,T=>\nx");
    // The root's text is the CDATA's single line feed, kept although whitespace alone outside
    // CDATA gives no text.
    EXPECT_EQ(doc.GetRoot()->GetText(), u"\n");

    CGXml bad;
    EXPECT_EQ(Parse(bad, head + u"<B>\n</R>"_qs).error, u"\\ Error (Line 10): No match for element B");
}

TEST(CGXmlReader, EmptyInputWithExpectedRootGivesAnEmptyRoot)
{
    CGXml doc;
    // With an expected root, empty input still leaves a root of that name with no children, so
    // callers can go on using the tree.
    EXPECT_EQ(Parse(doc, u""_qs, u"MACHINES").result, XmlNoTokens);
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetName(), u"MACHINES");
    EXPECT_EQ(doc.GetRoot()->GetFirstChild(), nullptr);

    QString error;
    // A null QString is handled like empty text.
    EXPECT_EQ(doc.ParseText(u"x", QString(), error, 256, u"MACHINES"), XmlNoTokens); // no text at all
    EXPECT_EQ(doc.GetRoot()->GetName(), u"MACHINES");
}

TEST(CGXmlReader, ErrorTextKeepsTheFirstMessageCutToSize)
{
    CGXml doc;
    QString error;
    // The full message would be "Broadcast : Expecting TOVI got OTHER". A size of 10 leaves room
    // for 9 characters, which keeps only "Broadcast".
    EXPECT_EQ(doc.ParseText(u"Broadcast", u"<OTHER/>"_qs, error, 10, u"TOVI"), XmlMalformed);
    EXPECT_EQ(error, u"Broadcast"); // 9 characters fit in a size of 10
    error = u"stale"_qs;            // every parse starts from an empty error text
    EXPECT_EQ(doc.ParseText(u"B", u"<A/>"_qs, error, 256), XmlOk);
    EXPECT_TRUE(error.isEmpty());
}

TEST(CGXmlReader, DeepNestingFailsCleanly)
{
    QString deep;
    const int depth = 200000;
    // Seven units are reserved per level: three for "<a>" and four for "</a>".
    deep.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        deep += u"<a>";
    for (int i = 0; i < depth; ++i)
        deep += u"</a>";
    CGXml doc;
    // 200000 levels lies far past kMaxDepth, and the parse reports the depth instead of failing
    // some other way.
    const Parsed p = Parse(doc, deep);
    EXPECT_EQ(p.result, XmlMalformed);
    EXPECT_TRUE(p.error.contains(u"nested too deeply")) << p.error.toStdString();

    QString fits;
    // One level less than kMaxDepth is the deepest nesting this test shows being accepted.
    for (int i = 0; i < CGXml::kMaxDepth - 1; ++i)
        fits += u"<a>";
    for (int i = 0; i < CGXml::kMaxDepth - 1; ++i)
        fits += u"</a>";
    CGXml ok;
    EXPECT_EQ(Parse(ok, fits).result, XmlOk);
    // Writing it back does not recurse either.
    CGTextStore store;
    {
        // true selects unformatted output, so the written text must equal the input exactly, with
        // no breaks or indentation.
        CGXmlWriter writer(store, true);
        ok.Write(writer);
    }
    // The block ends the writer before GetText reads the store. Where a writer stays alive, the
    // tests call Flush first.
    EXPECT_EQ(store.GetText(), fits);
}

TEST(CGXmlReader, ANewParseReplacesTheTreeOnlyWhenItReachesAnElement)
{
    CGXml doc;
    ASSERT_EQ(Parse(doc, u"<A><B>1</B></A>"_qs).result, XmlOk);
    // "junk" never reaches an element, so the tree from the earlier parse stays in place.
    EXPECT_EQ(Parse(doc, u"junk"_qs).result, XmlMalformed);
    EXPECT_EQ(doc.Find(u"B")->GetText(), u"1"); // still usable
    ASSERT_EQ(Parse(doc, u"<C/>"_qs).result, XmlOk);
    EXPECT_EQ(doc.GetRoot()->GetName(), u"C");
}

TEST(CGXmlReader, TopLevelElementsFollowTheRoot)
{
    CGXml doc;
    // Elements after the root are kept as the root's next siblings.
    ASSERT_EQ(Parse(doc, u"<A/>\r\n<B>2</B>"_qs).result, XmlOk);
    ASSERT_NE(doc.GetRoot()->GetNext(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetNext()->GetText(), u"2");
    CGTextStore store;
    {
        CGXmlWriter writer(store, false);
        doc.Write(writer);
    }
    // Write emits the root alone, so B is lost when the document is written.
    EXPECT_EQ(store.GetText(), u"<A/>"); // further top-level elements are not written
}

// GetBool is case-sensitive: "true" and "y" are true, and so is any leading number other than 0,
// so " +12abc" (12) is true. GetUInt skips leading spaces, reads a sign and digits, and stops at
// the first other character. -3 wraps to 4294967293, too many digits give 4294967295, and text
// with no digits returns the default of 7.
TEST(CGXmlNode, ValueConversions)
{
    const struct
    {
        const char16_t* text;
        bool boolean;
        unsigned uint;
    } cases[] = {
        {u"true", true, 7},
        {u"1", true, 1},
        {u"5", true, 5},
        {u" +12abc", true, 12},
        {u"True", false, 7},
        {u"YES", false, 7},
        {u"0", false, 0},
        {u"", false, 7},
        {u"-3", false, 4294967293u},
        {u"y", true, 7},
        {u"no", false, 7},
        {u"abc", false, 7},
        {u"99999999999", true, 4294967295u},
    };
    for (const auto& c : cases) {
        CGTextStore store;
        // This constructor makes a root named R that holds the given text in the store.
        CGXml doc(store, u"R", QStringView(c.text));
        EXPECT_EQ(doc.GetRoot()->GetBool(), c.boolean) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(doc.GetRoot()->GetUInt(7), c.uint) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(CGXmlNode, BuildingThroughTheInterface)
{
    CGTextStore store;
    CGXml doc(store, u"SETTINGS");
    // SetValue walks the space-separated path and creates the nodes it lacks. The second call,
    // with a doubled space, reaches the same rect node and replaces its text with "5".
    doc.SetValue(store, u"window rect", u"1 2 3 4");
    doc.SetValue(store, u"window  rect", u"5");
    // With false, AddChild always appends a new child. With true, it returns the first child of
    // that name, so the later call gives back list and adds no third item.
    CGXmlNode* list = doc.GetRoot()->AddChild(store, u"item", false);
    list->SetInt(store, -42);
    doc.GetRoot()->AddChild(store, u"item", false);
    EXPECT_EQ(doc.GetRoot()->AddChild(store, u"item", true), list);
    EXPECT_EQ(doc.Find(u"window rect")->GetText(), u"5");
    EXPECT_EQ(list->GetText(), u"-42");
    // window shows an empty text because its only content is the child rect.
    EXPECT_EQ(Children(doc.GetRoot()), u"window=,item=-42,item=");
    // A path name of 1024 units yields null from Find.
    EXPECT_EQ(doc.Find(QString(1024, u'x')), nullptr); // a path name beyond the limit fails cleanly

    // A name too long for a store block becomes the empty name, never a crash.
    CGXmlNode* huge = doc.GetRoot()->AddChild(store, QString(CGTextStore::kBlockUnits, u'n'), false);
    EXPECT_TRUE(huge->GetName().isEmpty());
}

// Each test gets its own temporary folder, which is removed together with the fixture.
class CGXmlFiles : public ::testing::Test
{
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(CGXmlFiles, MissingFileGivesAnEmptyExpectedRoot)
{
    CGXml doc;
    QString error;
    const QString path = Path(u"missing.xml"_qs);
    EXPECT_EQ(doc.LoadFile(path, error, 256, u"MACHINES"), XmlCantOpen);
    EXPECT_EQ(error, path + u" : Can't open file"_qs);
    ASSERT_NE(doc.GetRoot(), nullptr);
    EXPECT_EQ(doc.GetRoot()->GetName(), u"MACHINES");

    // The folder exists but cannot be read as a file, so the result is XmlCantOpen like a missing
    // path.
    EXPECT_EQ(doc.LoadFile(dir.path(), error, 256), XmlCantOpen); // a folder is not a file
}

// A byte-order mark fails on disk as it does in memory. Bytes that are not valid UTF-8 are read as
// Windows-1252, so E9 becomes é and 80 becomes the euro sign. An empty file acts like empty text:
// XmlNoTokens with an expected root, malformed without one.
TEST_F(CGXmlFiles, EncodingsAndEmptyFiles)
{
    WriteAll(Path(u"bom.xml"_qs), "\xEF\xBB\xBF<A/>");
    WriteAll(Path(u"cp1252.xml"_qs), "<A>caf\xE9 \x80</A>");
    WriteAll(Path(u"utf8.xml"_qs), "<A>caf\xC3\xA9</A>");
    WriteAll(Path(u"empty.xml"_qs), "");
    CGXml doc;
    QString error;
    EXPECT_EQ(doc.LoadFile(Path(u"bom.xml"_qs), error, 256), XmlMalformed);
    EXPECT_EQ(error, Path(u"bom.xml"_qs) + u" : Malformed file (not XML)"_qs);
    ASSERT_EQ(doc.LoadFile(Path(u"cp1252.xml"_qs), error, 256), XmlOk);
    EXPECT_EQ(doc.GetRoot()->GetText(), u"caf\u00e9 \u20ac");
    ASSERT_EQ(doc.LoadFile(Path(u"utf8.xml"_qs), error, 256), XmlOk);
    EXPECT_EQ(doc.GetRoot()->GetText(), u"caf\u00e9");
    EXPECT_EQ(doc.LoadFile(Path(u"empty.xml"_qs), error, 256, u"R"), XmlNoTokens);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(doc.LoadFile(Path(u"empty.xml"_qs), error, 256), XmlMalformed);
    EXPECT_EQ(error, Path(u"empty.xml"_qs) + u" : Malformed file (not XML)"_qs);
}

TEST_F(CGXmlFiles, MessagesNameTheFolderAndFile)
{
    WriteAll(Path(u"bad.xml"_qs), "<A>\r\n <B>\r\n</A>");
    CGXml doc;
    QString error;
    EXPECT_EQ(doc.LoadFile(Path(u"bad.xml"_qs), error, 1024), XmlMalformed);
    // The message joins the folder, a backslash and the file name, with no " : " before "Error".
    EXPECT_EQ(error, dir.path() + u"\\bad.xml Error (Line 3): No match for element B"_qs);
}

TEST_F(CGXmlFiles, InclusionSplicesTopLevelElementsRelativeToTheIncludingFile)
{
    QDir(dir.path()).mkdir(u"sub"_qs);
    WriteAll(Path(u"main.xml"_qs),
             "<A>\r\n <X>1</X>\r\n <INCLUDEXMLFILE>sub/part.xml</INCLUDEXMLFILE>\r\n <Y/>\r\n</A>");
    WriteAll(Path(u"sub/part.xml"_qs), "<P>p</P>\r\n<Q><INCLUDEXMLFILE>leaf.xml</INCLUDEXMLFILE></Q>");
    WriteAll(Path(u"sub/leaf.xml"_qs), "<L>l</L>");
    CGXml doc;
    QString error;
    ASSERT_EQ(doc.LoadFile(Path(u"main.xml"_qs), error, 1024), XmlOk) << error.toStdString();
    EXPECT_EQ(Children(doc.GetRoot()), u"X=1,P=p,Q=,INCLUDEDXMLFILE=sub/part.xml,Y=");
    EXPECT_EQ(Children(doc.Find(u"Q")), u"L=l,INCLUDEDXMLFILE=leaf.xml");

    // Written back and read again: the included elements once, the marker, and no new inclusion.
    CGTextStore store;
    {
        CGXmlWriter writer(store, false);
        doc.Write(writer);
    }
    CGXml again;
    ASSERT_EQ(again.ParseText(u"again", store.GetText(), error, 256), XmlOk);
    // The marker is named INCLUDEDXMLFILE, not INCLUDEXMLFILE, so parsing the written text loads
    // no file and yields the same children.
    EXPECT_EQ(Children(again.GetRoot()), u"X=1,P=p,Q=,INCLUDEDXMLFILE=sub/part.xml,Y=");
}

TEST_F(CGXmlFiles, InclusionErrors)
{
    WriteAll(Path(u"missing.xml"_qs), "<A>\r\n<INCLUDEXMLFILE>nothere.xml</INCLUDEXMLFILE></A>");
    WriteAll(Path(u"open.xml"_qs), "<A><INCLUDEXMLFILE>leaf.xml</A>");
    WriteAll(Path(u"self.xml"_qs), "<A><INCLUDEXMLFILE>self.xml</INCLUDEXMLFILE></A>");
    WriteAll(Path(u"leaf.xml"_qs), "<L/>");
    // The messages join the folder and the file name with a backslash, as in the single-file
    // message test.
    const QString where = dir.path() + u'\\';
    const struct
    {
        const char16_t* file;
        QString error;
    } cases[] = {
        {u"missing.xml", where + u"missing.xml Error (line 2): Can't open Filename nothere.xml"_qs},
        {u"open.xml", where + u"open.xml Error (Line 1): Expecting /INCLUDEXMLFILE"_qs},
        // A file that includes itself stops at the limit instead of recursing forever.
        {u"self.xml", where + u"self.xml Error (line 1): Can't open Filename self.xml"_qs},
    };
    for (const auto& c : cases) {
        CGXml doc;
        QString error;
        EXPECT_EQ(doc.LoadFile(Path(QString::fromUtf16(c.file)), error, 1024), XmlMalformed);
        EXPECT_EQ(error, c.error);
    }
}

// Store returns a view into a block. A text of kBlockUnits units fits no block and gives a null
// view. Append builds one running text across blocks: 5 × 50000 = 250000 units, and the oversized
// append adds nothing. Clear empties the running text.
TEST(CGTextStore, StoreAndAppendAcrossBlocks)
{
    CGTextStore store;
    const QStringView a = store.Store(u"abc");
    EXPECT_EQ(a, u"abc");
    EXPECT_TRUE(store.Store(QString(CGTextStore::kBlockUnits, u'x')).isNull());
    const QString chunk(50000, u'z');
    for (int i = 0; i < 5; ++i)
        store.Append(chunk);
    store.Append(QString(CGTextStore::kBlockUnits, u'q')); // dropped: too big for any block
    EXPECT_EQ(store.GetLength(), 250000);
    EXPECT_EQ(store.GetText(), chunk.repeated(5));
    EXPECT_EQ(a, u"abc"); // stored texts never move
    store.Clear();
    EXPECT_EQ(store.GetLength(), 0);
    EXPECT_TRUE(store.GetText().isEmpty());
}
