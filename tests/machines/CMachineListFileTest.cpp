/*
 * Tests the machine list file: Save writes the kept records of a CMachineMap in the map's own
 * order, with CRLF line ends and no break after the last line, and Load files every entry with a
 * readable KEY under that address. The expected failure codes and messages are pinned for missing,
 * empty, malformed and wrong-root files. LoadUserList copies an unreadable file aside, and a save
 * that fails part way leaves the old file untouched. Export writes chosen rows in row order, while
 * Import and ImportFiles add only addresses the list lacks. They report through a scripted prompt
 * and add to caller-held counters.
 */
#include "machines/CMachineListFile.h"
#include "TestHelpers.h"

#include "base/CGXml.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"
#include "platform/CScriptedPrompt.h"

#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a new temporary folder, removed when the test ends, and a prompt that records
// messages instead of showing them.
class CMachineListFileTest : public ::testing::Test
{
protected:
    QString PathOf(const QString& name) const { return dir.filePath(name); }
    QString FileWith(const QString& name, const QByteArray& bytes) const
    {
        const QString path = PathOf(name);
        WriteAll(path, bytes);
        return path;
    }

    QTemporaryDir dir;
    CScriptedPrompt prompt;
};

// A record as discovery fills it: every field the file carries is set.
CMachine& AddAnswered(CMachineMap& map, CIpAddress key, const QString& name)
{
    CMachine& m = map.Create(key, true);
    m.hostName = name;
    m.comment = u"line & <more>"_s;
    m.config = u"Pump.zlk"_s;
    m.appVersion = u"2v1r3"_s;
    m.dhcp = {u"off"_s, u"on"_s};
    m.ip = {key.ToText(), u"192.168.7.7"_s};
    m.netmask = {u"255.255.0.0"_s, u"255.255.255.0"_s};
    m.gateway = u"10.0.0.254"_s;
    m.port = 1;
    m.fwMajor = 5;
    m.fwMinor = 0;
    m.fwRelease = 7;
    m.fwSuffix = u"B"_s;
    m.ioFirmware = u"HW 1.2 SW 3.4"_s;
    m.systemId = u"00:11:22:33:44:"_s + name;
    map.Reindex(m);
    return m;
}

// A record that never answered still gets the default setup Base, a generated 36-character APPGUID
// and empty IF1 and IF2. That makes nine lines in all.
TEST_F(CMachineListFileTest, NeverAnsweredMachineGivesTheNineLineFile)
{
    CMachineMap map;
    const CMachine& m = map.Create(Ip(u"192.168.1.20"), true);
    const QString path = PathOf(u"machines.xml"_s);
    ASSERT_TRUE(CMachineListFile::Save(path, map));

    const QByteArray expected = "<MACHINES>\r\n"
                                " <MACHINE>\r\n"
                                "  <SETUP>Base</SETUP>\r\n"
                                "  <APPGUID>" +
                                m.appGuid.toUtf8() +
                                "</APPGUID>\r\n"
                                "  <IF1></IF1>\r\n"
                                "  <IF2></IF2>\r\n"
                                "  <KEY>192.168.1.20</KEY>\r\n"
                                " </MACHINE>\r\n"
                                "</MACHINES>";
    EXPECT_EQ(m.appGuid.size(), 36);
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(expected.count("\r\n"), 8); // nine lines, no break after the last
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"machines.xml"_s});
}

// Only kept records are written. With none, the root opens and closes on one line.
TEST_F(CMachineListFileTest, EmptyListGivesAnEmptyRoot)
{
    CMachineMap map;
    map.Create(Ip(u"10.0.0.1"), false); // not kept: not written
    const QString path = PathOf(u"machines.xml"_s);
    ASSERT_TRUE(CMachineListFile::Save(path, map));
    EXPECT_EQ(ReadAll(path), "<MACHINES></MACHINES>");
}

TEST_F(CMachineListFileTest, SaveAndLoadKeepEveryFieldAndTheOrder)
{
    CMachineMap map;
    const CMachine& a = AddAnswered(map, Ip(u"10.0.0.9"), u"a"_s);
    map.Create(Ip(u"10.0.0.3"), false);
    const CMachine& b = AddAnswered(map, Ip(u"10.0.0.1"), u"b"_s);
    const QString path = PathOf(u"machines.xml"_s);
    ASSERT_TRUE(CMachineListFile::Save(path, map));

    CMachineMap back;
    QString error;
    ASSERT_EQ(CMachineListFile::Load(path, back, &error), XmlOk) << error.toStdString();
    ASSERT_EQ(back.Count(), 2);
    QList<CIpAddress> order;
    for (const CMachineMap::Item& item : back) {
        order.append(item.key);
        EXPECT_TRUE(item.record->kept);
        EXPECT_EQ(item.record->address, item.key);
    }
    EXPECT_EQ(order, (QList<CIpAddress>{a.address, b.address}));
    // A tuple of every field the file carries, so one equality compares them all.
    const auto fields = [](const CMachine& m) {
        return std::make_tuple(m.hostName, m.comment, m.config, m.setup, m.appVersion, m.appGuid, m.dhcp,
                               m.ip, m.netmask, m.gateway, m.port, m.fwMajor, m.fwMinor, m.fwRelease,
                               m.fwSuffix, m.ioFirmware, m.systemId);
    };
    EXPECT_TRUE(fields(*back.Find(a.address)) == fields(a));
    EXPECT_TRUE(fields(*back.Find(b.address)) == fields(b));
    // Written again, the file is the same.
    EXPECT_EQ(CMachineListFile::Document(back), ReadAll(path));
}

struct LoadCase
{
    const char* name;
    const char* text;
    // Expected key text and host name pairs, sorted so they compare with the sorted result.
    std::vector<std::pair<const char16_t*, const char16_t*>> keyAndHost; // sorted by key text
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class CMachineListLoad : public CMachineListFileTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(CMachineListLoad, FilesEveryEntryWithAnAddressUnderItsKey)
{
    const LoadCase& c = GetParam();
    CMachineMap map;
    QString error;
    ASSERT_EQ(CMachineListFile::Load(FileWith(u"list.tvl"_s, c.text), map, &error), XmlOk)
        << error.toStdString();
    std::vector<std::pair<QString, QString>> got;
    for (const CMachineMap::Item& item : map)
        got.emplace_back(item.key.ToText(), item.record->hostName);
    // The map iterates in an order of its own, so both sides are sorted before comparing.
    std::sort(got.begin(), got.end()); // the map's order is its own
    std::vector<std::pair<QString, QString>> expected;
    for (const auto& [key, host] : c.keyAndHost)
        expected.emplace_back(QString::fromUtf16(key), QString::fromUtf16(host));
    EXPECT_EQ(got, expected);
}

// A later entry with the same key replaces the earlier one. Entries with no key, or a key that is
// not four numbers, are dropped. Any child element name counts, and fields may also come as
// attributes.
INSTANTIATE_TEST_SUITE_P(
    Entries, CMachineListLoad,
    ::testing::Values(LoadCase{"SameKeyTwiceKeepsTheSecond",
                               "<MACHINES><MACHINE><HOSTNAME>first</HOSTNAME><KEY>10.0.0.1</KEY></MACHINE>"
                               "<MACHINE><HOSTNAME>other</HOSTNAME><KEY>10.0.0.2</KEY></MACHINE>"
                               "<MACHINE><HOSTNAME>second</HOSTNAME><KEY>10.0.0.1</KEY></MACHINE></MACHINES>",
                               {{u"10.0.0.1", u"second"}, {u"10.0.0.2", u"other"}}},
                      LoadCase{"WithoutKeyOrWithABadKeyIsSkipped",
                               "<MACHINES><MACHINE><HOSTNAME>nokey</HOSTNAME></MACHINE>"
                               "<MACHINE><HOSTNAME>bad</HOSTNAME><KEY>pump</KEY></MACHINE>"
                               "<MACHINE><HOSTNAME>short</HOSTNAME><KEY>10.0.0</KEY></MACHINE>"
                               "<MACHINE><HOSTNAME>empty</HOSTNAME><KEY></KEY></MACHINE>"
                               "<MACHINE><HOSTNAME>good</HOSTNAME><KEY>10.0.0.7</KEY></MACHINE></MACHINES>",
                               {{u"10.0.0.7", u"good"}}},
                      LoadCase{"AnyChildNameCountsAndAttributesRead",
                               "<MACHINES><PUMP><HOSTNAME>p</HOSTNAME><KEY>10.0.0.4</KEY></PUMP>"
                               "<MACHINE HOSTNAME=\"q\" KEY=\"10.0.0.5\"/></MACHINES>",
                               {{u"10.0.0.4", u"p"}, {u"10.0.0.5", u"q"}}},
                      LoadCase{"NoMachines", "<MACHINES></MACHINES>", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no version fields the major number reads -1 and FirmwareText is empty.
TEST_F(CMachineListFileTest, MachineWithoutVersionHasAnUnknownFirmware)
{
    CMachineMap map;
    ASSERT_EQ(
        CMachineListFile::Load(
            FileWith(u"m.xml"_s, "<MACHINES><MACHINE><IF1></IF1><KEY>10.1.1.1</KEY></MACHINE></MACHINES>"),
            map),
        XmlOk);
    const CMachine* m = map.Find(Ip(u"10.1.1.1"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fwMajor, -1);
    EXPECT_EQ(m->FirmwareText(), u""_s);
    EXPECT_TRUE(m->appGuid.isEmpty()); // a loaded record has the file's identifier, here none
}

// Every failure leaves the map empty. Malformed files give a code and some message, and the cases
// that name their exact message expect the path followed by " : ".
TEST_F(CMachineListFileTest, UnreadableFilesLoadNothing)
{
    const struct
    {
        const char* name;
        const char* text; // null: no file
        int result;
        QString error;
    } cases[] = {
        {"missing", nullptr, XmlCantOpen, u"%1 : Can't open file"_s},
        {"empty", "", XmlNoTokens, {}},
        {"malformed", "<MACHINES><MACHINE><KEY>10.0.0.1</KEY></MACHINE>", XmlMalformed, {}},
        {"wrong root", "<TOVI><MACHINE><KEY>10.0.0.1</KEY></MACHINE></TOVI>", XmlMalformed,
         u"%1 : Expecting MACHINES got TOVI"_s},
    };
    for (const auto& c : cases) {
        // Without text the path points at a file never written, which gives the missing case.
        const QString path = c.text ? FileWith(QString::fromLatin1(c.name), c.text) : PathOf(u"none.xml"_s);
        CMachineMap map;
        QString error;
        EXPECT_EQ(CMachineListFile::Load(path, map, &error), c.result) << c.name;
        EXPECT_TRUE(map.IsEmpty()) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(error, c.error.arg(path)) << c.name;
        }
        if (c.result == XmlMalformed) {
            EXPECT_FALSE(error.isEmpty()) << c.name;
        }
    }
}

// LoadUserList copies the unreadable bytes to the path plus ".unreadable" and leaves the original
// where it is. The copy keeps the list from being lost once the file is written again.
TEST_F(CMachineListFileTest, UnreadableUserListIsKeptAsideBeforeItIsRewritten)
{
    const QByteArray broken = "<MACHINES><MACHINE><KEY>10.0.0.1</KEY></MACH";
    const QString path = FileWith(u"machines.xml"_s, broken);
    CMachineMap map;
    EXPECT_EQ(CMachineListFile::LoadUserList(path, map), XmlMalformed);
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(ReadAll(path + u".unreadable"_s), broken);

    // A readable or missing file leaves no copy.
    const QString good =
        FileWith(u"good.xml"_s, "<MACHINES><MACHINE><KEY>10.0.0.1</KEY></MACHINE></MACHINES>");
    EXPECT_EQ(CMachineListFile::LoadUserList(good, map), XmlOk);
    EXPECT_EQ(CMachineListFile::LoadUserList(PathOf(u"none.xml"_s), map), XmlCantOpen);
    // The map is reused: the malformed load and the missing file add nothing, and good.xml adds
    // one record.
    EXPECT_EQ(map.Count(), 1);
    // The folder holds machines.xml, its .unreadable copy and good.xml, so neither the readable
    // nor the missing file left a copy.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(CMachineListFileTest, MachineAnsweringFromANewAddressKeepsItsKey)
{
    CMachineMap users;
    CMachine& kept = AddAnswered(users, Ip(u"10.0.0.5"), u"k"_s);
    CMachine fresh = kept;
    fresh.kept = false;
    fresh.address = Ip(u"10.0.0.9");
    fresh.ip[0] = u"10.0.0.9"_s;
    ASSERT_EQ(users.RefreshFromReply(fresh), &kept);

    const QString path = PathOf(u"machines.xml"_s);
    ASSERT_TRUE(CMachineListFile::Save(path, users));
    const QByteArray text = ReadAll(path);
    EXPECT_TRUE(text.contains("<KEY>10.0.0.5</KEY>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<IP>10.0.0.9</IP>")) << text.toStdString();
    CMachineMap back;
    ASSERT_EQ(CMachineListFile::Load(path, back), XmlOk);
    ASSERT_NE(back.Find(Ip(u"10.0.0.5")), nullptr);
    EXPECT_EQ(back.Find(Ip(u"10.0.0.5"))->ip[0], u"10.0.0.9"_s);
}

TEST_F(CMachineListFileTest, FailedSaveLeavesTheOldFileIntact)
{
    const QString path = PathOf(u"machines.xml"_s);
    CMachineMap small;
    AddAnswered(small, Ip(u"10.0.0.1"), u"old"_s);
    ASSERT_TRUE(CMachineListFile::Save(path, small));
    const QByteArray before = ReadAll(path);

    CMachineMap large;
    for (int i = 0; i < 200; ++i)
        AddAnswered(large, CIpAddress(0x0a000100u + uint32_t(i)), QString::number(i));
    // More than 8192 bytes makes sure the write runs past the 4096-byte limit set below.
    ASSERT_GT(CMachineListFile::Document(large).size(), 8192);

    // A file size limit makes the write fail part way, as a full disk would (even for root).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored, so crossing the size limit makes the write fail instead of ending the
    // process. The limit and the handler are restored right after Save, before any expectation can
    // end the test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved = CMachineListFile::Save(path, large);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    // The old file is byte for byte unchanged, and no partial or temporary file is left beside it.
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"machines.xml"_s});
    EXPECT_FALSE(CMachineListFile::Save(PathOf(u"no/such/folder/machines.xml"_s), small));
}

// Export writes the rows in the order given, b before a. A row without a record is not written, so
// the file holds two entries.
TEST_F(CMachineListFileTest, ExportTwoRowsAndImportIntoAListHoldingOne)
{
    CMachineMap users;
    const CMachine& a = AddAnswered(users, Ip(u"10.0.0.1"), u"a"_s);
    const CMachine& b = AddAnswered(users, Ip(u"10.0.0.2"), u"b"_s);
    const QString path = PathOf(u"two.tvl"_s);
    // Row order, not map order.
    ASSERT_TRUE(CMachineListFile::Export(path, {{b.address, &b}, {a.address, &a}, {Ip(u"10.0.0.3"), nullptr}},
                                         prompt));
    EXPECT_EQ(prompt.messages, QStringList{u"Export Complete"_s});
    EXPECT_LT(ReadAll(path).indexOf("<KEY>10.0.0.2"), ReadAll(path).indexOf("<KEY>10.0.0.1"));

    CMachineMap other;
    CMachine& mine = other.Create(Ip(u"10.0.0.2"), true);
    mine.hostName = u"mine"_s;
    int imported = 0;
    int skipped = 0;
    EXPECT_TRUE(CMachineListFile::Import(path, other, imported, skipped, prompt));
    EXPECT_EQ(std::make_pair(imported, skipped), std::make_pair(1, 1));
    EXPECT_EQ(CMachineListFile::ImportSummary(imported, skipped), u"Imported 1 machines. 1 skipped"_s);
    EXPECT_EQ(prompt.messages.size(), 1); // the caller shows the summary
    ASSERT_EQ(other.Count(), 2);
    EXPECT_EQ(other.Find(Ip(u"10.0.0.2")), &mine);
    EXPECT_EQ(mine.hostName, u"mine"_s); // skipped by address, whatever it holds
    const CMachine* added = other.Find(Ip(u"10.0.0.1"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->hostName, u"a"_s);
    EXPECT_TRUE(added->kept);
    EXPECT_EQ(added->address, Ip(u"10.0.0.1"));

    // The same file again moves nothing.
    EXPECT_FALSE(CMachineListFile::Import(path, other, imported, skipped, prompt));
    EXPECT_EQ(std::make_pair(imported, skipped), std::make_pair(1, 3));
}

// Exporting no rows still writes an empty root and reports success. An unwritable path adds the
// error message after "Export Complete".
TEST_F(CMachineListFileTest, ExportMessages)
{
    CMachineMap none;
    const QString path = PathOf(u"none.tvl"_s);
    EXPECT_TRUE(CMachineListFile::Export(path, {}, prompt));
    EXPECT_EQ(ReadAll(path), "<MACHINES></MACHINES>");
    EXPECT_FALSE(CMachineListFile::Export(PathOf(u"no/such/folder/x.tvl"_s), {}, prompt));
    EXPECT_EQ(prompt.messages, (QStringList{u"Export Complete"_s, u"Error. Can't write to that file"_s}));
}

// Each failure shows exactly one message, leaves both counters at 0 and keeps the one machine
// already listed. A file with no readable KEY reads like an empty one.
TEST_F(CMachineListFileTest, ImportFailuresShowOneMessageAndCountNothing)
{
    const struct
    {
        const char* name;
        const char* text; // null: no file
        QString message;  // %1 is the path
    } cases[] = {
        {"wrong root", "<TOVI><MACHINE><KEY>10.0.0.1</KEY></MACHINE></TOVI>",
         u"%1 : Expecting MACHINES got TOVI"_s},
        {"missing", nullptr, u"%1 : Can't open file"_s},
        {"empty", "", u"Error: No Machines found in that file"_s},
        {"no machines", "<MACHINES><MACHINE><HOSTNAME>x</HOSTNAME></MACHINE></MACHINES>",
         u"Error: No Machines found in that file"_s},
    };
    for (const auto& c : cases) {
        const QString path = c.text ? FileWith(QString::fromLatin1(c.name), c.text) : PathOf(u"none"_s);
        CMachineMap users;
        users.Create(Ip(u"10.0.0.1"), true);
        CScriptedPrompt shown;
        int imported = 0;
        int skipped = 0;
        EXPECT_FALSE(CMachineListFile::Import(path, users, imported, skipped, shown)) << c.name;
        EXPECT_EQ(shown.messages, QStringList{c.message.arg(path)}) << c.name;
        EXPECT_EQ(CMachineListFile::ImportSummary(imported, skipped), u"Imported 0 machines. 0 skipped"_s);
        EXPECT_EQ(users.Count(), 1) << c.name;
    }
}

TEST_F(CMachineListFileTest, ThreeFilesWithOneBadShowItsErrorAndOneTotal)
{
    const QString first = FileWith(u"1.tvl"_s, "<MACHINES><MACHINE><KEY>10.0.0.1</KEY></MACHINE>"
                                               "<MACHINE><KEY>10.0.0.2</KEY></MACHINE></MACHINES>");
    const QString bad = FileWith(u"notes.txt"_s, "just some notes");
    const QString third = FileWith(u"3.tvl"_s, "<MACHINES><MACHINE><KEY>10.0.0.2</KEY></MACHINE>"
                                               "<MACHINE><KEY>10.0.0.3</KEY></MACHINE></MACHINES>");
    CMachineMap users;
    int imported = 0;
    int skipped = 0;
    EXPECT_TRUE(CMachineListFile::ImportFiles({first, bad, third}, users, imported, skipped, prompt));
    prompt.ShowMessage(CMachineListFile::ImportSummary(imported, skipped));
    EXPECT_EQ(prompt.messages,
              (QStringList{bad + u" : Malformed file (not XML)"_s, u"Imported 3 machines. 1 skipped"_s}));
    EXPECT_EQ(users.Count(), 3);
}

} // namespace
