/*
 * Tests the sectioned application container. A writer creates a file and appends named sections,
 * either as plain bytes or packed and enciphered under a pass phrase. A reader opens the file,
 * reads only the section table, and reads and decodes a section's bytes when its text is asked
 * for. The cases cover each section kind, wrong pass phrases and keys, malformed section tables,
 * sections whose declared sizes cannot hold, whole-file enciphered and plain app documents, and
 * writes that must fail. They also cover the application file view, which reads the identifier,
 * info values and setup names.
 */
#include "apps/CGAppContainer.h"
#include "apps/AppCipher.h"
#include "apps/AppPacker.h"
#include "apps/CGAppFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AppFileBytes.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

using AppFileBytes::Container;
using AppFileBytes::Section;

namespace {

// Gives each test its own temporary directory. Write stores raw bytes under a file name there and
// returns the path, so a reader can open them.
class CGAppContainerTest : public ::testing::Test
{
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString Write(const QByteArray& bytes, const char* name = "app.zlk")
    {
        WriteAll(Path(name), bytes);
        return Path(name);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CGAppContainerTest, EverySectionKindRoundTrips)
{
    const QString text = u"<SETUPS><SETUP NAME=\"Grüße\"/></SETUPS>"_qs;
    const QByteArray utf8 = text.toUtf8();
    CGAppContainer writer;
    ASSERT_TRUE(writer.Create(Path("app.zlk")));
    ASSERT_TRUE(writer.WritePlainSection(u"id", "MyApp"));
    ASSERT_TRUE(writer.WritePlainSection(u"plain", utf8));
    // The last argument chooses packing: true also packs the bytes, and false leaves them only
    // enciphered, as the Unpacked checks below confirm.
    ASSERT_TRUE(writer.WritePackedSection(u"packed", utf8, u"MyApp", true));
    ASSERT_TRUE(writer.WritePackedSection(u"enciphered", utf8, u"MyApp", false));
    ASSERT_TRUE(writer.WritePlainSection(u"empty", QByteArrayView()));
    ASSERT_TRUE(writer.Close());

    CGAppContainer reader;
    ASSERT_TRUE(reader.Open(Path("app.zlk")));
    ASSERT_EQ(reader.Sections().size(), 5u);
    EXPECT_FALSE(reader.Sections()[1]->IsRead()) << "opening reads only the table";
    EXPECT_EQ(reader.GetSectionText(u"id"), u"MyApp"_qs);
    // Set on the reader before asking for the sections that were written under the same pass
    // phrase.
    reader.SetPassPhrase(u"MyApp");
    for (const char16_t* name : {u"plain", u"packed", u"enciphered"})
        EXPECT_EQ(reader.GetSectionText(name), text) << QString::fromUtf16(name).toStdString();
    EXPECT_EQ(reader.GetSectionText(u"empty"), QString());
    EXPECT_FALSE(reader.GetSectionText(u"missing"));
    EXPECT_FALSE(reader.GetSectionText(u"PLAIN")) << "names compare case-sensitively";

    const CGAppSection* packed = reader.FindSection(u"packed");
    EXPECT_TRUE(packed->Deciphered());
    EXPECT_TRUE(packed->Unpacked());
    EXPECT_FALSE(reader.FindSection(u"enciphered")->Unpacked());
    EXPECT_FALSE(reader.FindSection(u"plain")->Deciphered());
    // The id section's data starts at byte 18: the seven-byte tag, a four-byte name length, the
    // name with its zero byte (3 bytes), then a four-byte data length.
    EXPECT_EQ(reader.FindSection(u"id")->Offset(), 7 + 4 + 3 + 4);
}

TEST_F(CGAppContainerTest, AWrongPassPhraseYieldsTextThatIsNotTheSection)
{
    CGAppContainer writer;
    ASSERT_TRUE(writer.Create(Path("app.zlk")));
    ASSERT_TRUE(writer.WritePackedSection(u"setup", "<SETUPS/>", u"Right", false));
    ASSERT_TRUE(writer.WritePackedSection(u"app", QByteArray(5000, 'a'), u"Right", true));
    ASSERT_TRUE(writer.Close());
    CGAppContainer reader;
    ASSERT_TRUE(reader.Open(Path("app.zlk")));
    reader.SetPassPhrase(u"Wrong");
    const std::optional<QString> text = reader.GetSectionText(u"setup");
    // Either no text or some other text is acceptable; only the true content must not come back
    // under a wrong pass phrase.
    EXPECT_TRUE(!text || *text != u"<SETUPS/>"_qs);
    // Deciphered with the wrong key the packed section has no packed header: read as (meaningless) text.
    const std::optional<QString> app = reader.GetSectionText(u"app");
    EXPECT_TRUE(!app || *app != QString(5000, u'a'));

    // Other keys than the built-in ones: the same key values read, others do not.
    CAppKeys other;
    // The same file and the right pass phrase, under a default-constructed key set, must not yield
    // the section's text.
    CGAppContainer reader2(other);
    ASSERT_TRUE(reader2.Open(Path("app.zlk")));
    reader2.SetPassPhrase(u"Right");
    EXPECT_NE(reader2.GetSectionText(u"setup"), u"<SETUPS/>"_qs);
}

// Each case writes raw bytes and checks whether Open succeeds, how many sections it lists, and
// that IsOpen agrees. A name length counts the name's zero byte, so 126 characters is length 127,
// the largest accepted. A table of more than 4096 entries is refused. A file still opens when a
// declared length runs past its end, when the trailing bytes are too short for a name length, or
// when names repeat.
TEST_F(CGAppContainerTest, OpeningTable)
{
    const QByteArray id = Section("id", "MyApp");
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool opens;
        int sections;
    } cases[] = {
        {"empty file", "", false, 0},
        {"six bytes", "<abzlk", false, 0},
        {"tag alone", "<abzlk>", true, 0},
        {"line feed and tag alone", "\n<abzlk>", true, 0},
        {"line feed and six bytes", "\n<abzlk", false, 0},
        {"unknown tag", "<other>" + id, false, 0},
        {"two line feeds", "\n\n<abzlk>" + id, false, 0},
        {"line feed, tag and sections", "\n" + Container({id, Section("info", "<INFO/>")}), true, 2},
        {"name length 127", Container({Section(QByteArray(126, 'n'), "x"), id}), true, 2},
        {"name length 0", Container({id, Section("", "x", 0)}), false, 0},
        {"name length 128", Container({Section(QByteArray(127, 'n'), "x")}), false, 0},
        {"name without its zero byte", Container({Section("abc", "x", 3, -1, false)}), false, 0},
        {"name cut short", QByteArray("<abzlk>") + QByteArray::fromHex("00000005") + "ab", false, 0},
        {"data length cut short",
         QByteArray("<abzlk>") + QByteArray::fromHex("00000003") + "id" + QByteArray(3, '\0'), false, 0},
        {"trailing bytes shorter than a name length", Container({id}) + QByteArray(3, '\0'), true, 1},
        {"section past the end of the file", Container({id, Section("app", "short", -1, 1000)}), true, 2},
        {"section of 4 GiB", Container({id, Section("app", "", -1, 0xFFFFFFFF)}), true, 2},
        {"duplicate names", Container({id, Section("id", "Second")}), true, 2},
        {"4096 sections", "<abzlk>" + Section("s", "").repeated(4096), true, 4096},
        {"4097 sections", "<abzlk>" + Section("s", "").repeated(4097), false, 0},
    };
    for (const auto& c : cases) {
        CGAppContainer reader;
        EXPECT_EQ(reader.Open(Write(c.bytes)), c.opens) << c.what;
        EXPECT_EQ(int(reader.Sections().size()), c.sections) << c.what;
        EXPECT_EQ(reader.IsOpen(), c.opens) << "a failed open closes the file: " << c.what;
    }
    CGAppContainer reader;
    EXPECT_FALSE(reader.Open(Path("no-such-file")));
    // OpenError holds the system's message when the file cannot be opened, and a reason of its own
    // when the bytes are not a valid container.
    EXPECT_EQ(reader.OpenError(), u"No such file or directory"_qs);
    EXPECT_FALSE(reader.Open(Write("<abzlk>" + Section("s", "").repeated(4097))));
    EXPECT_EQ(reader.OpenError(), u"it has more than 4096 sections"_qs);
    EXPECT_FALSE(reader.Open(Write(Container({id, Section("", "x", 0)}))));
    // Byte 23 is where the second section begins: the id section's data starts at 18 and holds
    // five bytes.
    EXPECT_EQ(reader.OpenError(), u"its section table is broken at byte 23"_qs);
    EXPECT_FALSE(reader.Open(Write("<other>")));
    EXPECT_EQ(reader.OpenError(), u"it is not an application file"_qs);

    // Sections are found through an index: the first of a name, among many.
    QByteArray many = "<abzlk>";
    // Builds 4000 sections under 2000 names, each name used twice. A lookup must return the first
    // of each pair, which is at index i for the name s<i>.
    for (int i = 0; i < 4000; ++i)
        many += Section("s" + QByteArray::number(i % 2000), QByteArray::number(i));
    ASSERT_TRUE(reader.Open(Write(many)));
    // A successful open clears the error left by the failed open before it.
    EXPECT_EQ(reader.OpenError(), QString());
    EXPECT_EQ(reader.FindSection(u"s1999"), reader.Sections()[1999].get());
    EXPECT_EQ(reader.GetSectionText(u"s5"), u"5"_qs);
    EXPECT_FALSE(reader.FindSection(u"s2000"));
}

TEST_F(CGAppContainerTest, SectionsThatCannotBeTrueYieldNoText)
{
    const QByteArray id = Section("id", "MyApp");
    QByteArray packed;
    ASSERT_TRUE(AppPacker::Pack(QByteArray(4000, 'z'), packed));
    QByteArray lying = packed;
    lying[4] = char(lying[4] + 1); // declares 4001 bytes
    QByteArray huge = packed;
    // Overwrites the same declared-length bytes that the lying copy altered, with other bytes; the
    // reader must refuse this copy too.
    huge.replace(4, 4, QByteArray::fromHex("FFFFFF7F"));

    CGAppContainer reader;
    // The last section declares 1 << 30 bytes, far more than the file holds.
    ASSERT_TRUE(reader.Open(
        Write(Container({id, Section("first", "First"), Section("first", "Second"), Section("lying", lying),
                         Section("huge", huge), Section("plainpacked", packed),
                         Section("short", QByteArray::fromHex("AE5C0DED") + "0123456789abcde"),
                         Section("past", "x", -1, 1 << 30)}))));
    reader.SetPassPhrase(u"MyApp");
    EXPECT_EQ(reader.GetSectionText(u"first"), u"First"_qs) << "the first of two sections of one name";
    // The declared unpacked length disagrees with what actually unpacks, so the section yields no
    // text at all.
    EXPECT_FALSE(reader.GetSectionText(u"lying"));
    EXPECT_FALSE(reader.GetSectionText(u"huge"));
    // Packed data is recognized even in a section that was never enciphered.
    EXPECT_EQ(reader.GetSectionText(u"plainpacked"), QString(4000, u'z')) << "packed without encipherment";
    // Fewer than 20 bytes behind the cipher bytes: plain text.
    EXPECT_EQ(reader.GetSectionText(u"short"), u"\u00AE\\\r\u00ED0123456789abcde"_qs);
    EXPECT_FALSE(reader.GetSectionText(u"past"));

    // Sections of text that is not UTF-8 come through Windows-1252.
    ASSERT_TRUE(reader.Open(Write(Container({Section("info", "Caf\xE9 \x80")}))));
    EXPECT_EQ(reader.GetSectionText(u"info"), u"Café €"_qs);
    // The code page used for the fallback is recorded on the section.
    EXPECT_EQ(reader.FindSection(u"info")->CodePage(), AppText::CodePage::Windows1252);
}

TEST_F(CGAppContainerTest, WholeFileAndPlainAppDocuments)
{
    const QByteArray app = "<KVBv1><VERSION>2.1</VERSION></KVBv1>";
    QByteArray whole;
    // The whole document is enciphered under the file key, with no section table at all.
    ASSERT_TRUE(AppCipher::Encipher(CAppKeys::Defaults().FileKey(), app, whole));

    CGAppContainer reader;
    ASSERT_TRUE(reader.Open(Write(whole)));
    EXPECT_TRUE(reader.IsSingleApp());
    ASSERT_EQ(reader.Sections().size(), 1u);
    EXPECT_TRUE(reader.Sections()[0]->Deciphered());
    // The single section spans the entire enciphered file.
    EXPECT_EQ(reader.Sections()[0]->Length(), whole.size());
    EXPECT_EQ(reader.GetSectionText(u"app"), QString::fromLatin1(app));
    EXPECT_FALSE(reader.GetSectionText(u"id"));

    // Under another key the plaintext does not begin with the app tag: no open.
    QByteArray otherKey;
    // The same document enciphered under a section key instead of the file key.
    ASSERT_TRUE(AppCipher::Encipher(CAppKeys::Defaults().SectionKey(u""), app, otherKey));
    EXPECT_FALSE(reader.Open(Write(otherKey)));
    QByteArray notApp;
    ASSERT_TRUE(AppCipher::Encipher(CAppKeys::Defaults().FileKey(), "<SETUPS/>", notApp));
    EXPECT_FALSE(reader.Open(Write(notApp)));
    // The first 20 enciphered bytes alone are not enough to open.
    EXPECT_FALSE(reader.Open(Write(whole.left(20))));

    // A plain app document is one readable "app" section.
    ASSERT_TRUE(reader.Open(Write(app)));
    EXPECT_TRUE(reader.IsSingleApp());
    EXPECT_EQ(reader.GetSectionText(u"app"), QString::fromLatin1(app));
    EXPECT_FALSE(reader.FindSection(u"app")->Deciphered());
}

TEST_F(CGAppContainerTest, WritesThatCannotBeMadeFail)
{
    CGAppContainer writer;
    EXPECT_FALSE(writer.WritePlainSection(u"id", "x")) << "not created";
    ASSERT_TRUE(writer.Create(Path("app.zlk")));
    EXPECT_FALSE(writer.WritePackedSection(u"app", "x", u"", true)) << "no key without a pass phrase";
    EXPECT_FALSE(writer.WritePlainSection(u"", "x"));
    // 127 characters plus the zero byte make length 128, one more than the table accepts; 126
    // characters fit.
    EXPECT_FALSE(writer.WritePlainSection(QString(127, u'n'), "x"));
    EXPECT_TRUE(writer.WritePlainSection(QString(126, u'n'), "x"));
    // A name is refused when it holds a character outside ASCII, such as ï here.
    EXPECT_FALSE(writer.WritePlainSection(u"na\u00EFve", "x"));
    // When the random source reports failure, packed writing fails instead of writing a section.
    writer.SetRandomSource([](unsigned char*, int) { return false; });
    EXPECT_FALSE(writer.WritePackedSection(u"app", "x", u"MyApp", true)) << "a failed random source";
    ASSERT_TRUE(writer.Close());

    CGAppContainer reader;
    ASSERT_TRUE(reader.Open(Path("app.zlk")));
    ASSERT_EQ(reader.Sections().size(), 1u) << "only the section that could be written";
    EXPECT_EQ(ReadAll(Path("app.zlk")).left(7), "<abzlk>");

    EXPECT_FALSE(writer.Create(dir.filePath(u"no/such/folder/app.zlk"_qs)));
}

TEST_F(CGAppContainerTest, AppFileReadsIdentifierInfoAndSetupNames)
{
    CGAppContainer writer;
    ASSERT_TRUE(writer.Create(Path("app.zlk")));
    // Forty characters are stored, but the info and setup sections are written under only the
    // first 36, which OpenApp must derive in order to read them.
    ASSERT_TRUE(writer.WritePlainSection(u"id", "0123456789012345678901234567890123456789"));
    const QString id36 = u"012345678901234567890123456789012345"_qs;
    ASSERT_TRUE(writer.WritePackedSection(u"info", "<INFO><APPVERSION>1.2</APPVERSION></INFO>", id36, true));
    ASSERT_TRUE(writer.WritePackedSection(
        u"setup", "<SETUPS><SETUP><NAME>A</NAME></SETUP><SYSTEM/><SETUP NAME=\"B\"/></SETUPS>", id36, true));
    ASSERT_TRUE(writer.Close());

    CGAppFile file(Path("app.zlk"));
    ASSERT_TRUE(file.OpenApp());
    EXPECT_EQ(file.Identifier(), id36) << "the first 36 characters are the pass phrase";
    EXPECT_TRUE(file.HasSetup());
    EXPECT_EQ(file.InfoValue(u"APPVERSION"), u"1.2"_qs);
    // Setup names come either from a NAME element or from a NAME attribute, and the SYSTEM element
    // between the setups is skipped.
    EXPECT_EQ(file.SetupNames(), QStringList({u"A"_qs, u"B"_qs}));

    CGAppFile noId(Write(Container({Section("info", "<INFO/>")}), "noid.zlk"));
    // Without an id section there is no pass phrase to derive, and OpenApp fails.
    EXPECT_FALSE(noId.OpenApp());
}
