/*
 * Runs the built tovictl binary's "app" commands as a child process and checks its exit code,
 * standard output and standard error. The fixture writes four input files into a temporary
 * directory, and points XDG_CONFIG_HOME at a folder inside it, so settings only come from what a
 * test writes there. Pack builds one fixed pack command that later tests extend. Packed files are
 * opened again with CGAppContainer to check section count, cipher headers and decoded text, and
 * "show" is checked in text and JSON. The tests cover the round trip, text-encoding checks, plain
 * packing, key sources, failure reporting and escaping of file text.
 */
#include "apps/AppText.h"
#include "apps/CGAppContainer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestHelpers.h"
#include "TestPrinters.h"

namespace {

struct Result
{
    // -1 marks a run that timed out or did not exit normally, which no real exit code can be
    // confused with.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

class TovictlApp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing below can be written without the directory, so the test stops here if it is
        // missing.
        ASSERT_TRUE(dir.isValid());
        // The user's settings folder is the test's own.
        environment.insert(u"XDG_CONFIG_HOME"_qs, dir.filePath(u"config"_qs));
        // These contents are what later assertions read back: APPVERSION 1.2, datasets Day with
        // two ENTRY elements and Night with none, app version 4.0.1, and a UTF-8 notes file of
        // four characters in five bytes.
        WriteAll(Path("info.xml"), "<INFO><APPVERSION>1.2</APPVERSION><VZELKOR>4v2</VZELKOR></INFO>");
        WriteAll(Path("setup.xml"),
                 "<SETUPS><SETUP NAME=\"Day\"><INPUTS><ENTRY ID=\"1\" VALUE=\"2\"/>"
                 "<ENTRY ID=\"2\" VALUE=\"3\"/></INPUTS></SETUP><SETUP NAME=\"Night\"/></SETUPS>");
        WriteAll(Path("app.xml"),
                 "<KVBv1><VERSION>4.0.1</VERSION><CONTAINER><NAME>Main</NAME></CONTAINER></KVBv1>");
        WriteAll(Path("notes.txt"), "Caf\xC3\xA9");
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Each command gets "app" prepended. A run that does not finish within 20 seconds returns the
    // default Result, with code -1 and empty output.
    Result Run(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        // The binary's path comes from the TOVICTL_PATH macro supplied to the build.
        process.start(QStringLiteral(TOVICTL_PATH), QStringList{u"app"_qs} + arguments);
        Result result;
        if (!process.waitForFinished(20000))
            return result;
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Writes out.zlk under the identifier MyApp from all four inputs, with notes.txt as the
    // section "notes". Extra arguments are appended after the fixed ones, so a test can add
    // --codepage, --plain or --keys, or repeat --id.
    Result Pack(const QStringList& more = {})
    {
        return Run(QStringList{u"pack"_qs, Path("out.zlk"), u"--id"_qs, u"MyApp"_qs, u"--info"_qs,
                               Path("info.xml"), u"--setup"_qs, Path("setup.xml"), u"--app"_qs,
                               Path("app.xml"), u"--section"_qs, u"notes=%1"_qs.arg(Path("notes.txt"))} +
                   more);
    }

    QTemporaryDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

} // namespace

TEST_F(TovictlApp, PackThenShow)
{
    const Result pack = Pack();
    ASSERT_EQ(pack.code, 0) << pack.err.toStdString();

    // The file reads back through the container as the install would write it.
    CGAppContainer container;
    ASSERT_TRUE(container.Open(Path("out.zlk")));
    // Five sections: the identifier plus the four inputs, with "notes" last.
    ASSERT_EQ(container.Sections().size(), 5u);
    EXPECT_EQ(container.GetSectionText(u"id"), u"MyApp"_qs);
    // The second section carries a cipher header. The JSON below reports the identifier section as
    // not enciphered.
    EXPECT_TRUE(container.HasCipherHeader(*container.Sections()[1]));
    // The identifier doubles as the pass phrase; without it the enciphered notes section would not
    // be read as text.
    container.SetPassPhrase(u"MyApp");
    EXPECT_EQ(container.GetSectionText(u"notes"), u"Café"_qs);

    const Result show = Run({u"show"_qs, Path("out.zlk")});
    ASSERT_EQ(show.code, 0) << show.err.toStdString();
    const QString text = QString::fromUtf8(show.out);
    // Each text-format line is matched as a substring, so the column padding is part of what is
    // checked. The dataset line counts ENTRY elements.
    for (const char16_t* expected : {u"Identifier:  MyApp", u"App version: 4.0.1", u"APPVERSION       1.2",
                                     u"Day              2 entries", u"Night            0 entries"})
        EXPECT_TRUE(text.contains(QString::fromUtf16(expected))) << text.toStdString();

    const Result json = Run({u"show"_qs, Path("out.zlk"), u"--format"_qs, u"json"_qs});
    ASSERT_EQ(json.code, 0);
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(root[u"id"_qs].toString(), u"MyApp"_qs);
    EXPECT_EQ(root[u"appVersion"_qs].toString(), u"4.0.1"_qs);
    const QJsonArray sections = root[u"sections"_qs].toArray();
    ASSERT_EQ(sections.size(), 5);
    const QJsonObject id = sections[0].toObject();
    EXPECT_EQ(id[u"offset"_qs].toInt(), 7 + 4 + 3 + 4);
    EXPECT_FALSE(id[u"enciphered"_qs].toBool());
    const QJsonObject notes = sections[4].toObject();
    EXPECT_EQ(notes[u"name"_qs].toString(), u"notes"_qs);
    EXPECT_TRUE(notes[u"enciphered"_qs].toBool());
    // The notes section is enciphered, packed and decoded. It is stored as UTF-8, and "Café"
    // counts four characters although it takes five bytes.
    EXPECT_TRUE(notes[u"packed"_qs].toBool());
    EXPECT_TRUE(notes[u"decoded"_qs].toBool());
    EXPECT_EQ(notes[u"codePage"_qs].toString(), u"UTF-8"_qs) << "written as UTF-8";
    EXPECT_EQ(notes[u"characters"_qs].toInt(), 4);
    EXPECT_EQ(root[u"datasets"_qs].toArray()[0].toObject()[u"entries"_qs].toInt(), 2);

    // --section writes the section's own text to standard output rather than a summary.
    const Result section = Run({u"show"_qs, Path("out.zlk"), u"--section"_qs, u"app"_qs});
    ASSERT_EQ(section.code, 0);
    EXPECT_TRUE(section.out.startsWith("<KVBv1><VERSION>4.0.1"));
}

// Input that is not UTF-8 text is refused with the offset of the first byte that is not, never
// rewritten; --codepage windows-1252 reads every byte as Windows-1252. A zero byte is never text.
TEST_F(TovictlApp, PackTakesUtf8TextAsItIsAndRefusesTheRest)
{
    // An offset of 0 or more means the pack must be refused, naming that byte. For UTF-16 with a
    // mark, that is 0, because 0xFF never starts UTF-8. For the mixed row, two ASCII bytes, two
    // two-byte sequences and two more ASCII bytes put the lone 0xFF at offset 8. -1 means the pack
    // succeeds and the stored text must equal the given text, including a kept U+FEFF.
    const struct
    {
        const char* what;
        QByteArray bytes;
        const char* codePage;
        qsizetype offset; // -1: packed, with the text below
        const char16_t* text;
    } cases[] = {
        {"UTF-16 with a byte-order mark", QByteArray("\xFF\xFE<\0S\0>\0", 8), nullptr, 0, nullptr},
        {"UTF-16 without a byte-order mark", QByteArray("<\0S\0>\0", 6), nullptr, 1, nullptr},
        {"a zero byte", QByteArray("abc\0def", 7), nullptr, 3, nullptr},
        {"a zero byte in Windows-1252", QByteArray("abc\0def", 7), "windows-1252", 3, nullptr},
        {"one Windows-1252 byte in UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xFF",
         nullptr, 8, nullptr},
        {"a sequence cut short", "ok\xE2\x82", nullptr, 2, nullptr},
        {"an overlong form", "a\xC0\xAF", nullptr, 1, nullptr},
        {"a surrogate", "ab\xED\xA0\x80", nullptr, 2, nullptr},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x98\x80",
         nullptr, -1, u"\uFEFFGr\u00FC\u00DFe \U0001F600"},
        {"Windows-1252 by choice", "Caf\xE9 \x80 \x81", "Windows-1252", -1, u"Caf\u00E9 \u20AC \u0081"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("notes.txt"), c.bytes);
        // Removing the previous output lets a refused case prove that no file was written.
        QFile::remove(Path("out.zlk"));
        const Result result =
            Pack(c.codePage ? QStringList{u"--codepage"_qs, QString::fromLatin1(c.codePage)} : QStringList());
        if (c.offset >= 0) {
            EXPECT_NE(result.code, 0);
            EXPECT_TRUE(result.err.contains(Path("notes.txt").toUtf8())) << result.err.toStdString();
            // \b keeps "byte offset 1" from matching a message that reads "byte offset 12".
            EXPECT_TRUE(QString::fromUtf8(result.err)
                            .contains(QRegularExpression(u"byte offset %1\\b"_qs.arg(c.offset))))
                << result.err.toStdString();
            EXPECT_FALSE(QFile::exists(Path("out.zlk")));
            continue;
        }
        ASSERT_EQ(result.code, 0) << result.err.toStdString();
        CGAppContainer container;
        ASSERT_TRUE(container.Open(Path("out.zlk")));
        container.SetPassPhrase(u"MyApp");
        EXPECT_EQ(container.GetSectionText(u"notes"), QStringView(c.text).toString());
        // Even Windows-1252 input is stored as UTF-8, and 0x81 comes through as U+0081.
        EXPECT_EQ(container.FindSection(u"notes")->CodePage(), AppText::CodePage::Utf8);
    }
    // An unknown code page is a usage error with exit code 2.
    const Result unknown = Pack({u"--codepage"_qs, u"ebcdic"_qs});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_TRUE(unknown.err.contains("--codepage is utf-8 or windows-1252")) << unknown.err.toStdString();
}

// --plain, and an empty identifier given after MyApp, each leave every section without a cipher
// header. The setup section then reads back without any pass phrase.
TEST_F(TovictlApp, PlainAndWithoutIdentifierEverySectionIsPlain)
{
    for (const QStringList& more : {QStringList{u"--plain"_qs}, QStringList{u"--id"_qs, u""_qs}}) {
        ASSERT_EQ(Pack(more).code, 0);
        CGAppContainer container;
        ASSERT_TRUE(container.Open(Path("out.zlk")));
        for (const auto& section : container.Sections())
            EXPECT_FALSE(container.HasCipherHeader(*section)) << section->Name().toStdString();
        EXPECT_EQ(container.GetSectionText(u"setup")->left(8), u"<SETUPS>"_qs);
    }
}

TEST_F(TovictlApp, KeysFromAKeyFileOrSettings)
{
    const QByteArray keys = "<APPKEYS><SECTIONKEY>" + QByteArray(64, '7') + "</SECTIONKEY><FILEKEY>" +
                            QByteArray(64, 'A') +
                            "</FILEKEY><FIRSTBYTE>1</FIRSTBYTE><NEXTBYTE>0x02</NEXTBYTE></APPKEYS>";
    WriteAll(Path("keys.xml"), keys);
    ASSERT_EQ(Pack({u"--keys"_qs, Path("keys.xml")}).code, 0);
    // Counts as decoded only when all five sections are listed and the fourth reports itself
    // packed.
    const auto decodes = [&](const QStringList& more) {
        const Result json = Run(QStringList{u"show"_qs, Path("out.zlk"), u"--format"_qs, u"json"_qs} + more);
        const QJsonArray sections = QJsonDocument::fromJson(json.out).object()[u"sections"_qs].toArray();
        return sections.size() == 5 && sections[3].toObject()[u"packed"_qs].toBool();
    };
    EXPECT_TRUE(decodes({u"--keys"_qs, Path("keys.xml")}));
    EXPECT_FALSE(decodes({})) << "the built-in keys do not read it";

    // With no --keys given, APPKEYS inside VZELKOR in the settings file under XDG_CONFIG_HOME
    // provides the keys instead of the built-in ones.
    QDir().mkpath(dir.filePath(u"config/toviconf"_qs));
    WriteAll(dir.filePath(u"config/toviconf/settings.xml"_qs), "<VZELKOR>" + keys + "</VZELKOR>");
    EXPECT_TRUE(decodes({})) << "the settings' APPKEYS";

    // A keys file with a key too short to use makes show fail with nothing on standard output. The
    // run of 7s from the section key must not appear in the error either.
    WriteAll(Path("bad.xml"), "<APPKEYS><SECTIONKEY>12</SECTIONKEY></APPKEYS>");
    const Result bad = Run({u"show"_qs, Path("out.zlk"), u"--keys"_qs, Path("bad.xml")});
    EXPECT_NE(bad.code, 0);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_FALSE(bad.err.contains("7777")) << "no key material on the terminal";
}

TEST_F(TovictlApp, FailuresAreOneLineAndANonZeroExit)
{
    WriteAll(Path("junk.zlk"), "not an application file");
    const struct
    {
        QStringList arguments;
        const char* message;
    } cases[] = {
        {{u"show"_qs, Path("junk.zlk")}, "does not open as an application file"},
        {{u"show"_qs, Path("missing.zlk")}, "does not open as an application file"},
        {{u"show"_qs, Path("junk.zlk"), u"--format"_qs, u"xml"_qs}, "--format is text or json"},
        {{u"pack"_qs, Path("x.zlk")}, "needs --id"},
        {{u"pack"_qs, Path("x.zlk"), u"--id"_qs, u"a"_qs, u"--info"_qs, Path("missing.xml")}, "cannot read"},
        {{u"pack"_qs, Path("x.zlk"), u"--id"_qs, QString(37, u'i')}, "at most 36"},
        {{u"pack"_qs, Path("x.zlk"), u"--id"_qs, u"a"_qs, u"--section"_qs, u"=%1"_qs.arg(Path("notes.txt"))},
         "NAME=FILE"},
        {{u"frobnicate"_qs}, "unknown app command"},
    };
    // Every failure exits with 2 and a single "tovictl: " message. With --format json appended,
    // standard output must instead hold a document with ok false and a non-empty error.
    for (const auto& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.code, 2) << c.message;
        EXPECT_TRUE(result.err.startsWith("tovictl: ")) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(c.message)) << result.err.toStdString();
        // Asked for JSON, the failure is a JSON document as well.
        const Result json = Run(c.arguments + QStringList{u"--format"_qs, u"json"_qs});
        // The row that already gives --format xml still runs a second time but is left out of the
        // JSON checks.
        if (c.arguments.contains(u"xml"_qs))
            continue;
        EXPECT_EQ(json.code, 2) << c.message;
        const QJsonObject document = QJsonDocument::fromJson(json.out).object();
        EXPECT_FALSE(document.value(u"ok"_qs).toBool(true)) << json.out.toStdString();
        EXPECT_FALSE(document.value(u"error"_qs).toString().isEmpty()) << json.out.toStdString();
    }
    // A valid pack has to succeed before an absent section can be asked for. The final check
    // confirms that none of the refused packs above created x.zlk.
    ASSERT_EQ(Pack().code, 0);
    const Result missing = Run({u"show"_qs, Path("out.zlk"), u"--section"_qs, u"nothing"_qs});
    EXPECT_NE(missing.code, 0);
    EXPECT_TRUE(missing.err.contains("has no section nothing"));
    EXPECT_FALSE(QFile::exists(Path("x.zlk"))) << "a failed pack leaves no file";
}

// A file's section names and texts reach the terminal with their control characters escaped.
TEST_F(TovictlApp, ShowEscapesControlCharactersOfTheFile)
{
    {
        // Writes plain sections directly, so the info text and a section name carry ESC, a lone CR
        // and the UTF-8 bytes of U+202E. The inner scope closes the file before tovictl reads it.
        CGAppContainer out;
        ASSERT_TRUE(out.Create(Path("evil.zlk")));
        ASSERT_TRUE(out.WritePlainSection(u"id", "Evil"));
        ASSERT_TRUE(out.WritePlainSection(u"info", "<INFO><NAME>A\x1b[2J\rB\xe2\x80\xae</NAME></INFO>\r\n"));
        ASSERT_TRUE(out.WritePlainSection(u"n\x1b[31m", "x"));
        ASSERT_TRUE(out.Close());
    }
    const Result section = Run({u"show"_qs, Path("evil.zlk"), u"--section"_qs, u"info"_qs});
    ASSERT_EQ(section.code, 0) << section.err.toStdString();
    // Section text is escaped the way Lines escapes it: ESC, the lone CR and U+202E become
    // escapes, while the closing \r\n stays as it is.
    EXPECT_EQ(section.out, "<INFO><NAME>A\\x1B[2J\\x0DB\\u202E</NAME></INFO>\r\n");
    const Result summary = Run({u"show"_qs, Path("evil.zlk")});
    ASSERT_EQ(summary.code, 0) << summary.err.toStdString();
    EXPECT_TRUE(summary.out.contains("n\\x1B[31m")) << summary.out.toStdString();
    // Neither output may contain a raw ESC or the raw bytes of U+202E.
    for (const Result* result : {&section, &summary})
        EXPECT_FALSE(result->out.contains('\x1b') || result->out.contains("\xe2\x80\xae"));
}
