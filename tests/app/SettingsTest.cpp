/*
 * Checks two settings stores. CGSettings is an INI reader and writer that names its file after the
 * executable and rewrites a single key in place. CToviConfConfig loads and saves settings.xml
 * under a VZELKOR root. The INI tests compare exact bytes, so any change to line endings, key
 * order or section naming shows up. The config tests use a scripted prompt to see which load
 * failures reach the user and which pass silently as defaults.
 */
#include "TestHelpers.h"
#include "app/CGSettings.h"
#include "app/CToviConfConfig.h"
#include "platform/CScriptedPrompt.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TestPrinters.h"

namespace {

} // namespace

TEST(CGSettings, IniNameComesFromTheExecutableUpToItsFirstDot)
{
    const struct
    {
        const char* executable;
        const char* base;
    } cases[] = {
        {"/opt/tovi/bin/toviconf", "toviconf"},
        {"/opt/tovi/bin/toviconf.v2", "toviconf"},
        {"C:\\Tools\\toviconf.v2.exe", "toviconf"},
        {"toviconf.exe", "toviconf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CGSettings::IniBaseName(QString::fromLatin1(c.executable)), QString::fromLatin1(c.base));
    CGSettings ini;
    // A bare base name becomes a .ini file in the working directory, while a path that already
    // ends in .ini is kept as given.
    ini.SetFile(u"toviconf"_qs);
    EXPECT_EQ(ini.Path(), u"./toviconf.ini");
    ini.SetFile(u"/etc/x/brand.ini"_qs);
    EXPECT_EQ(ini.Path(), u"/etc/x/brand.ini");
}

TEST(CGSettings, ReadsAndRewritesOneKeyKeepingTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"toviconf.ini"_qs);
    // Two sections hold a name key, and only the one under [Misc] is read. The key is matched
    // regardless of case, with the surrounding spaces and quotes dropped, so Read gives Toviconf
    // and never the Wrong of [other].
    WriteAll(path, "; branding\r\n[other]\r\nname=Wrong\r\n\r\n[Misc]\r\n Name = \"Toviconf\" "
                   "\r\ncopyright=(c) Korvane\r\n\r\n[tail]\r\nx=1\r\n");
    CGSettings ini;
    ini.SetPath(path);
    EXPECT_EQ(ini.Read(u"name"), u"Toviconf");
    EXPECT_EQ(ini.Read(u"copyright"), u"(c) Korvane");
    EXPECT_EQ(ini.Read(u"adapter", u"0"), u"0");

    // A new key is appended as the last line of [Misc], ahead of its blank line, and an existing
    // key is replaced on its own line. Every other byte stays as it was, including the CRLF
    // endings, the comment and the [other] and [tail] sections.
    ASSERT_TRUE(ini.Write(u"adapter", u"2"));
    ASSERT_TRUE(ini.Write(u"copyright", u"(c) 2026"));
    EXPECT_EQ(ReadAll(path),
              QByteArray("; branding\r\n[other]\r\nname=Wrong\r\n\r\n[Misc]\r\n Name = \"Toviconf\" \r\n"
                         "copyright=(c) 2026\r\nadapter=2\r\n\r\n[tail]\r\nx=1\r\n"));
    EXPECT_EQ(ini.Read(u"adapter", u"0"), u"2");

    CGSettings missing;
    missing.SetPath(dir.filePath(u"new.ini"_qs));
    EXPECT_EQ(missing.Read(u"name"), u"");
    // With no file, Read gives an empty string, and Write creates the file with a lowercase [misc]
    // section holding only that key.
    ASSERT_TRUE(missing.Write(u"adapter", u"0"));
    EXPECT_EQ(ReadAll(dir.filePath(u"new.ini"_qs)), QByteArray("[misc]\r\nadapter=0\r\n"));
}

class CToviConfConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Test mode redirects QStandardPaths, so the folders FolderValue creates stay out of the
        // user's real locations.
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
    CScriptedPrompt prompt;
};

TEST_F(CToviConfConfigTest, RoundTripKeepsUnknownElementsAndLargeNumbers)
{
    WriteAll(dir.filePath(u"settings.xml"_qs),
             "<VZELKOR>\r\n <future>keep me</future>\r\n <splitter>120</splitter>\r\n</VZELKOR>");
    {
        CToviConfConfig config(dir.path());
        EXPECT_EQ(config.Load(&prompt), XmlOk);
        EXPECT_EQ(config.IntValue(u"splitter", 80), 120);
        EXPECT_EQ(config.IntValue(u"splitterlog", 80), 80);
        // Fourteen digits do not fit in 32 bits, so UInt64Value has to give back the whole number.
        config.Set(u"custominstall", u"12345678901234");
        // Values are stored as the text given: the width list keeps -5 and x on disk. ColumnWidths
        // then reads x as 0 while keeping the 0 and the -5.
        config.Set(u"colwidths", u"100,0,-5,x,40");
        config.Set(u"rect", u"1,2,3,4");
        ASSERT_TRUE(config.Save());
    }
    CToviConfConfig again(dir.path());
    EXPECT_EQ(again.Load(&prompt), XmlOk);
    EXPECT_EQ(again.Value(u"future"), u"keep me");
    EXPECT_EQ(again.UInt64Value(u"custominstall"), 12345678901234ull);
    EXPECT_EQ(again.ColumnWidths(), (QList<int>{100, 0, -5, 0, 40}));
    EXPECT_TRUE(prompt.messages.isEmpty());
    // The saved file keeps the unknown future element and the original CRLF layout, and it appends
    // new keys in the order they were set.
    EXPECT_EQ(
        ReadAll(dir.filePath(u"settings.xml"_qs)),
        QByteArray(
            "<VZELKOR>\r\n <future>keep me</future>\r\n <splitter>120</splitter>\r\n"
            " <custominstall>12345678901234</custominstall>\r\n <colwidths>100,0,-5,x,40</colwidths>\r\n"
            " <rect>1,2,3,4</rect>\r\n</VZELKOR>"));
}

TEST_F(CToviConfConfigTest, MissingAndEmptyFilesAreSilentDefaults)
{
    // A missing file and an empty file both load as silent defaults, and only the return value
    // tells XmlCantOpen from XmlNoTokens. Set still works afterwards.
    for (const bool empty : {false, true}) {
        if (empty)
            WriteAll(dir.filePath(u"settings.xml"_qs), "");
        CToviConfConfig config(dir.path());
        EXPECT_EQ(config.Load(&prompt), empty ? XmlNoTokens : XmlCantOpen);
        config.Set(u"splitter", u"90");
        EXPECT_EQ(config.IntValue(u"splitter", 80), 90);
    }
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(CToviConfConfigTest, WrongRootIsReportedAndTheUnreadableFileKeptAside)
{
    const QString path = dir.filePath(u"settings.xml"_qs);
    WriteAll(path, "<OTHER><splitter>5</splitter></OTHER>");
    {
        CToviConfConfig config(dir.path());
        // A wrong root is the case that reaches the prompt, as one message with the path and the
        // expected and found root names. None of its elements are read, so splitter falls back to
        // 80.
        EXPECT_EQ(config.Load(&prompt), XmlMalformed);
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_EQ(prompt.messages.first(), path + u" : Expecting VZELKOR got OTHER"_qs);
        EXPECT_EQ(config.IntValue(u"splitter", 80), 80);
        config.Set(u"splitter", u"100"); // no root: not kept
        ASSERT_TRUE(config.Save());
    }
    // Saving after the failed parse writes an empty settings.xml, and the unreadable text ends up
    // in settings.xml.bad.
    EXPECT_EQ(ReadAll(path), QByteArray());
    EXPECT_EQ(ReadAll(path + u".bad"_qs), QByteArray("<OTHER><splitter>5</splitter></OTHER>"));
}

TEST_F(CToviConfConfigTest, DefaultFoldersAreMadeButNotWritten)
{
    CToviConfConfig config(dir.path());
    config.Load(&prompt);
    // The default folder is created under a toviconf directory but is not stored, so Value stays
    // empty. After Set, the stored path is returned as it stands.
    const QString folder = config.FolderValue(u"appfolder", u"Applications"_qs);
    EXPECT_TRUE(folder.endsWith(u"toviconf/Applications")) << folder.toStdString();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(config.Value(u"appfolder").isEmpty());
    config.Set(u"appfolder", u"/data/apps");
    EXPECT_EQ(config.FolderValue(u"appfolder", u"Applications"_qs), u"/data/apps");
}
