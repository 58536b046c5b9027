/*
 * Checks CGXmlWriter output to a text store and to a QIODevice. The output comes from whole
 * documents through CGXml::Write, from streamed start, attribute and element calls, and from
 * Compact, which rewrites finished text in the store. Formatted output puts each element on its
 * own line, indents one space per depth, and separates lines with CR LF with no break after the
 * last. Unformatted output adds nothing between tags.
 */
#include "base/CGXmlWriter.h"
#include "base/CGTextStore.h"
#include "base/CGXml.h"

#include <QBuffer>
#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

// The block ends the writer before the store is read.
QString WriteToStore(const CGXml& doc, bool unformatted = false)
{
    CGTextStore store;
    {
        CGXmlWriter writer(store, unformatted);
        doc.Write(writer);
    }
    return store.GetText();
}

} // namespace

TEST(CGXmlWriter, ReadDocumentWritesBackInItsForms)
{
    CGXml doc;
    QString error;
    ASSERT_EQ(
        doc.ParseText(u"t", u"<A><B>x</B><C/><D k=\"v&quot;\"/><E k=\"1\">t</E><F></F></A>"_qs, error, 256),
        XmlOk);
    // An element read as <C/> stays self-closed, <F></F> stays an explicit pair, and attribute
    // values are escaped again, so &quot; survives.
    EXPECT_EQ(WriteToStore(doc),
              u"<A>\r\n <B>x</B>\r\n <C/>\r\n <D k=\"v&quot;\"/>\r\n <E k=\"1\">t</E>\r\n <F></F>\r\n</A>");
    EXPECT_EQ(WriteToStore(doc, true), u"<A><B>x</B><C/><D k=\"v&quot;\"/><E k=\"1\">t</E><F></F></A>");
}

TEST(CGXmlWriter, BuiltDocumentNestsOneSpacePerLevel)
{
    CGTextStore store;
    CGXml doc(store, u"MACHINES");
    CGXmlNode* machine = doc.GetRoot()->AddChild(store, u"MACHINE", false);
    // SetText stores the raw text, and the writer escapes <, &, ', " and > on output.
    machine->AddChild(store, u"HOSTNAME", true)->SetText(store, u"a<b & 'c' \"d\">");
    CGXmlNode* if1 = machine->AddChild(store, u"IF1", true);
    if1->AddChild(store, u"IP", true)->SetText(store, u"10.0.0.1");
    // An element added in code with no content is written as an explicit pair, <IF2></IF2>, not as
    // <IF2/>.
    machine->AddChild(store, u"IF2", true);
    EXPECT_EQ(
        WriteToStore(doc),
        u"<MACHINES>\r\n <MACHINE>\r\n  <HOSTNAME>a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;</HOSTNAME>\r\n"
        u"  <IF1>\r\n   <IP>10.0.0.1</IP>\r\n  </IF1>\r\n  <IF2></IF2>\r\n </MACHINE>\r\n</MACHINES>");
}

// A null attribute value writes the bare name. EndStartTag(false) keeps the element open for
// children, and EndStartTag(true) closes it as an empty tag. WriteElement with empty text writes a
// self-closed tag. EndAll closes every open element, after which the extra EndElement and
// EndStartTag write nothing.
TEST(CGXmlWriter, StreamingMessages)
{
    CGTextStore store;
    {
        CGXmlWriter writer(store, false);
        writer.StartElement(u"TOVI");
        writer.WriteAttribute(u"flag", QStringView());
        writer.EndStartTag(false);
        writer.WriteElement(u"COMMAND", u"Identify");
        writer.WriteElement(u"EMPTY", u"");
        writer.WriteElement(u"N", -5);
        // 4000000000 is larger than an int holds, hence the unsigned variant.
        writer.WriteElementUnsigned(u"U", 4000000000ul);
        writer.WriteElement(u"LT", u"a<b");
        writer.StartElement(u"X");
        writer.EndStartTag(true);
        writer.EndAll();
        writer.EndElement(); // nothing open: nothing written
        writer.EndStartTag(false);
    }
    EXPECT_EQ(
        store.GetText(),
        u"<TOVI flag>\r\n <COMMAND>Identify</COMMAND>\r\n <EMPTY/>\r\n <N>-5</N>\r\n <U>4000000000</U>\r\n"
        u" <LT>a&lt;b</LT>\r\n <X/>\r\n</TOVI>");
}

TEST(CGXmlWriter, FileOutputIsUtf8WithCrLfAndNoTrailingBreak)
{
    CGTextStore store;
    CGXml doc(store, u"R");
    doc.GetRoot()->AddChild(store, u"T", true)->SetText(store, u"line1\nline2\r\nline3 \u00e9");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        CGXmlWriter writer(&buffer, false);
        doc.Write(writer);
        // Flush returns true once the buffered text has been written to the device.
        EXPECT_TRUE(writer.Flush());
    }
    // A lone line feed becomes CR LF; a CR LF stays as it is, so texts survive repeated saves.
    EXPECT_EQ(buffer.data(), QByteArray("<R>\r\n <T>line1\r\nline2\r\nline3 \xC3\xA9</T>\r\n</R>"));
}

// Compact finds the SETUPS element and turns each leaf child of SETUP into an attribute, in
// written order. The empty leaf becomes Empty="". EndAll must close everything first.
TEST(CGXmlWriter, CompactTurnsLeavesIntoAttributes)
{
    CGTextStore store;
    CGXmlWriter writer(store, false);
    writer.StartElement(u"SETUPS");
    writer.EndStartTag(false);
    writer.StartElement(u"SETUP");
    writer.EndStartTag(false);
    writer.WriteElement(u"Name", u"A");
    writer.WriteElement(u"Mode", u"2");
    writer.WriteElement(u"Empty", u"");
    writer.EndAll();
    ASSERT_TRUE(writer.Compact(u"SETUPS"));
    writer.Flush();
    EXPECT_EQ(store.GetText(), u"<SETUPS>\r\n <SETUP Name=\"A\" Mode=\"2\" Empty=\"\"/>\r\n</SETUPS>");

    // The compact form reads back to the same values.
    CGXml doc;
    QString error;
    ASSERT_EQ(doc.ParseText(u"c", store.GetText(), error, 256, u"SETUPS"), XmlOk);
    EXPECT_EQ(doc.Find(u"SETUP Mode")->GetText(), u"2");
    EXPECT_EQ(doc.Find(u"SETUP Empty")->GetText(), u"");
}

TEST(CGXmlWriter, CompactRefusesFilesAndMalformedText)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A writer to a device has no text store to rewrite, so Compact refuses it.
    CGXmlWriter fileWriter(&buffer, false);
    EXPECT_FALSE(fileWriter.Compact(u"R"));

    CGTextStore store;
    CGXmlWriter writer(store, true);
    writer.StartElement(u"R");
    writer.EndStartTag(false);
    writer.WriteText(u"x");
    EXPECT_FALSE(writer.Compact(u"R")); // an element is still open
    writer.EndAll();
    // OTHER is not the written root, so Compact refuses again. The refusals leave the written text
    // as it was.
    EXPECT_FALSE(writer.Compact(u"OTHER"));
    writer.Flush();
    EXPECT_EQ(store.GetText(), u"<R>x</R>");
}
