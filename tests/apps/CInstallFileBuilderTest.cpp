#include "apps/CInstallFileBuilder.h"

#include "apps/CGAppContainer.h"
#include "apps/CGSetupList.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "platform/CTextLogSink.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "InstallAppFixture.h"
#include "TestHelpers.h"
#include "TestPrinters.h"

using namespace InstallAppFixture;

namespace {

using Values = std::map<CGSetupKey, double>;

// What a built file holds, read back as a machine would.
struct SentApp
{
    QStringList sectionNames;
    QList<bool> enciphered;
    QList<bool> packed;
    QString setupText;
    QString appText;
    QString menusText;
    QStringList setupNames;
    Values values;
    bool hasSystem = false;
};

class CInstallFileBuilderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteNewApp(newApp);
        builder.SetReport(CInstallReport(&log));
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Builds the file to send for the dataset, with or without the machine's application.
    SentApp Build(const QString& dataset, const QString& current = {}, bool compress = true)
    {
        builder.SetDatasetName(dataset);
        builder.SetCompressApp(compress);
        QString error;
        EXPECT_TRUE(builder.BuildInstallFile(out, newApp, current, &error)) << error.toStdString();
        return Read(out);
    }

    static SentApp Read(const QString& path)
    {
        SentApp sent;
        CGAppContainer reader;
        EXPECT_TRUE(reader.Open(path));
        reader.SetPassPhrase(reader.GetSectionText(u"id").value_or(QString()));
        for (const auto& section : reader.Sections()) {
            sent.sectionNames << section->Name();
            sent.enciphered << reader.HasCipherHeader(*section);
            reader.GetSectionText(section->Name());
            sent.packed << section->Unpacked();
        }
        sent.setupText = reader.GetSectionText(u"setup").value_or(QString());
        sent.appText = reader.GetSectionText(u"app").value_or(QString());
        sent.menusText = reader.GetSectionText(u"menus").value_or(QString());
        CGXml doc;
        QString error;
        EXPECT_EQ(doc.ParseText(u"SETUPS", sent.setupText, error, 256, u"SETUPS"), XmlOk);
        CGSetupList list;
        list.Load(doc.GetRoot());
        for (int i = 0; i < list.Count(); ++i)
            sent.setupNames << list.At(i)->Name();
        if (list.Count() > 0)
            sent.values = list.At(0)->Values();
        sent.hasSystem = CInstallFileBuilder::FirstElement(doc.GetRoot(), u"SYSTEM") != nullptr;
        return sent;
    }

    QTemporaryDir dir;
    QString newApp = Path("new.zlk");
    QString out = Path("send.zlk");
    CTextLogSink log;
    CInstallFileBuilder builder;
};

} // namespace

// The pins report for the fixture pair, line by line: removed entries in key order (array index
// first) with the old app's names, an array pin's entries each once with its index, the fallback form
// for a pin no app knows, added ones with the new app's names.
TEST_F(CInstallFileBuilderTest, ReportsRemovedAndAddedPinsLineByLine)
{
    WriteOldApp(Path("current.zlk"));
    Build(u"DataSet1"_qs, Path("current.zlk"));
    EXPECT_EQ(log.Lines(), (QStringList{
                               u"Pins Removed:"_qs,
                               u"Main.Line1.Valve.Open"_qs,     // (4, 0): the new app has no pin 4
                               u"Pin 99[0]"_qs,                 // (99, 0): neither app has pin 99
                               u"Main.Line1.Motor.Temps[2]"_qs, // (3, 2): dim 4 became dim 2
                               u"Main.Line1.Motor.Temps[3]"_qs, // (3, 3): each entry once, by its index
                               u"Pins Added:"_qs,
                               u"Main.Line1.Pump.Flow"_qs, // (5, 0)
                               u"Pin 6[0]"_qs,             // (6, 0): no pin in the new app either
                           }));
}

// The sent setup: one SETUP, the machine's values over the chosen dataset over the first, a removed
// pin's value still carried, SYSTEM kept, written in the compact form.
TEST_F(CInstallFileBuilderTest, CarriesTheMachineValuesIntoTheChosenDataset)
{
    WriteOldApp(Path("current.zlk"));
    const SentApp sent = Build(u"DataSet1"_qs, Path("current.zlk"));
    EXPECT_EQ(sent.setupNames, QStringList{u"DataSet1"_qs});
    EXPECT_EQ(sent.values, (Values{{{1, 0}, 10},
                                   {{2, 0}, 20},
                                   {{3, 0}, 30},
                                   {{4, 0}, 40},
                                   {{5, 0}, 5},
                                   {{6, 0}, 6},
                                   {{99, 0}, 9},
                                   {{3, 1}, 31},
                                   {{3, 2}, 32},
                                   {{3, 3}, 33}}));
    EXPECT_TRUE(sent.hasSystem);
    EXPECT_TRUE(sent.setupText.contains(u"<ENTRY ID=\"1\" VALUE=\"10\"/>")) << sent.setupText.toStdString();
    EXPECT_TRUE(sent.setupText.contains(u"<USERS USER=\"op\"/>")) << sent.setupText.toStdString();
    EXPECT_FALSE(sent.setupText.contains(u"\n"));
    ASSERT_TRUE(builder.MachineSetup());
    EXPECT_EQ(builder.MachineSetup()->Name(), u"DataSet1");
}

// Which dataset is sent, and whether the machine's values come along, by the dataset chosen, the
// name of the machine's first setup and whether the machine's application was fetched at all.
TEST_F(CInstallFileBuilderTest, DatasetAndCarriedValuesTable)
{
    struct Case
    {
        const char* what;
        QString dataset;
        const char* machineSetup; // nullptr: not fetched (Keypad Constants "Use application values")
        QString sentName;
        Values values;
        QStringList report;
    };
    const Values first{{{1, 0}, 1}, {{2, 0}, 2}, {{3, 0}, 3}, {{5, 0}, 5}, {{6, 0}, 6}, {{3, 1}, 3.5}};
    Values second = first;
    second[{5, 0}] = 55;
    second[{7, 0}] = 77;
    const Case cases[] = {
        {"the app's values, nothing fetched", u"DataSet1"_qs, nullptr, u"DataSet1"_qs, first, {}},
        {"the second dataset over the first", u"Second"_qs, nullptr, u"Second"_qs, second, {}},
        {"an unknown dataset sends the first", u"Nope"_qs, nullptr, u"DataSet1"_qs, first, {}},
        {"a machine setup of another name carries nothing",
         u"Second"_qs,
         "DataSet1",
         u"Second"_qs,
         second,
         {u"No values carried over: the machine's setup is \"DataSet1\", not the chosen dataset \"Second\"."_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        QString current;
        if (c.machineSetup) {
            current = Path("current.zlk");
            WriteOldApp(current, QString::fromLatin1(c.machineSetup));
        }
        const SentApp sent = Build(c.dataset, current);
        EXPECT_EQ(sent.setupNames, QStringList{c.sentName});
        EXPECT_EQ(sent.values, c.values);
        EXPECT_TRUE(sent.hasSystem);
        EXPECT_EQ(log.Lines(), c.report);
    }
}

// A fetched application that cannot serve says so in the report, and the app's own values are sent.
TEST_F(CInstallFileBuilderTest, UnusableMachineApplicationsAreReported)
{
    const QString current = Path("current.zlk");
    struct Case
    {
        const char* what;
        QByteArray bytes; // empty: an app without a setup section
        QString line;
    };
    const Case cases[] = {
        {"not an application file", "garbage bytes",
         u"the machine's application could not be read (it is not an application file)."_qs},
        {"no setup section", {}, u"the machine's application has no setup."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        if (c.bytes.isEmpty())
            WriteApp(current, kOldId, {{u"app"_qs, OldAppDocument()}});
        else
            WriteAll(current, c.bytes);
        const SentApp sent = Build(u"DataSet1"_qs, current);
        EXPECT_EQ(log.Lines(), QStringList{u"No values carried over: "_qs + c.line});
        EXPECT_EQ(sent.values.at({1, 0}), 1);
    }

    // An old app without a block tree, or one nested too deep (a 9,000-deep tree once took 5 GB):
    // the report says why, every new entry counts as added, the values still come.
    QString deep = u"<KVBv1>"_qs;
    for (int i = 0; i < 9000; ++i)
        deep += u"<CONTAINER><NAME>%1</NAME>"_qs.arg(QString(60, u'x'));
    deep += QString(u"</CONTAINER>"_qs).repeated(9000) + u"</KVBv1>"_qs;
    const struct
    {
        const char* what;
        QString app;
        const char* reason;
    } trees[] = {
        {"no block tree", u"<KVBv1/>"_qs, "no CONTAINER"},
        {"9,000 levels deep", deep, "containers nested deeper than 256 levels"},
    };
    for (const auto& tree : trees) {
        SCOPED_TRACE(tree.what);
        log.Clear();
        WriteApp(current, kOldId, {{u"setup"_qs, OldSetups()}, {u"app"_qs, tree.app}});
        const SentApp sent = Build(u"DataSet1"_qs, current);
        EXPECT_EQ(sent.values.at({1, 0}), 10);
        ASSERT_FALSE(log.Lines().isEmpty());
        EXPECT_EQ(
            log.Lines().first(),
            u"The block tree of the machine's application does not read (%1): its pins are named by number."_qs
                .arg(QLatin1String(tree.reason)));
        EXPECT_EQ(log.Lines().count(u"Pins Added:"_qs), 1);
        EXPECT_EQ(log.Lines().mid(log.Lines().indexOf(u"Pins Added:"_qs) + 1),
                  (QStringList{u"Main.Speed"_qs, u"Main.Line1.Motor.Rate"_qs, u"Main.Line1.Motor.Temps[0]"_qs,
                               u"Main.Line1.Pump.Flow"_qs, u"Pin 6[0]"_qs, u"Main.Line1.Motor.Temps[1]"_qs}));
    }

    // A new app nested too deep: every machine entry counts as removed, named by number.
    log.Clear();
    WriteOldApp(current);
    WriteApp(newApp, kNewId, {{u"setup"_qs, NewSetups()}, {u"app"_qs, deep}});
    Build(u"DataSet1"_qs, current);
    ASSERT_FALSE(log.Lines().isEmpty());
    EXPECT_EQ(log.Lines().first(), u"The block tree of the new application does not read (containers nested "
                                   u"deeper than 256 levels): its pins are named by number."_qs);
    EXPECT_EQ(log.Lines().mid(1, 3),
              (QStringList{u"Pins Removed:"_qs, u"Main.Speed"_qs, u"Main.Line1.Motor.Rate"_qs}));
}

// Sections keep their order; "id" plain, everything else enciphered; "app" packed by the flag, the
// other sections always packed; the app document and free sections travel unchanged.
TEST_F(CInstallFileBuilderTest, PacksTheAppSectionByTheFlag)
{
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "packed" : "unpacked");
        const SentApp sent = Build(u"DataSet1"_qs, {}, compress);
        EXPECT_EQ(sent.sectionNames,
                  (QStringList{u"id"_qs, u"info"_qs, u"setup"_qs, u"app"_qs, u"menus"_qs}));
        EXPECT_EQ(sent.enciphered, (QList<bool>{false, true, true, true, true}));
        EXPECT_EQ(sent.packed, (QList<bool>{false, true, true, compress, true}));
        EXPECT_EQ(sent.appText, NewAppDocument());
        EXPECT_EQ(sent.menusText, u"free text");
    }
}

// A file whose "setup" section precedes its "app" section is still checked against the new pins.
TEST_F(CInstallFileBuilderTest, SetupBeforeAppIsCheckedAgainstTheNewPins)
{
    WriteApp(newApp, kNewId, {{u"app"_qs, NewAppDocument()}, {u"setup"_qs, NewSetups()}});
    WriteOldApp(Path("current.zlk"));
    Build(u"DataSet1"_qs, Path("current.zlk"));
    const QStringList appFirst = log.Lines();
    log.Clear();
    WriteApp(newApp, kNewId, {{u"setup"_qs, NewSetups()}, {u"app"_qs, NewAppDocument()}});
    Build(u"DataSet1"_qs, Path("current.zlk"));
    EXPECT_EQ(log.Lines(), appFirst);
    EXPECT_EQ(appFirst.size(), 8);
}

TEST_F(CInstallFileBuilderTest, FailsRatherThanWritingAPartialFile)
{
    QString error;
    EXPECT_FALSE(builder.BuildInstallFile(out, Path("missing.zlk"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(builder.BuildInstallFile(Path("no/such/folder/out.zlk"), newApp, {}, &error));

    // A section whose data runs past the end of the file cannot be read.
    QByteArray bytes = ReadAll(newApp);
    bytes.chop(10);
    WriteAll(newApp, bytes);
    EXPECT_FALSE(builder.BuildInstallFile(out, newApp, {}, &error));
    EXPECT_TRUE(error.contains(u"menus")) << error.toStdString();
}
