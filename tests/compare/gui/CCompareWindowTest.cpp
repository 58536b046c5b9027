// The result window over its model: the tree's groups and counts, "Only differences", the pin filter and
// the export, then Compare Machines and Compare With File against simulated machines on loopback.

#include "compare/CAppReading.h"
#include "compare/CCompareJob.h"
#include "compare/gui/CCompareCommand.h"
#include "compare/gui/CCompareTreeModel.h"
#include "compare/gui/CDlgCompare.h"
#include "machines/CMachine.h"
#include "session/CScriptedSessionPrompt.h"
#include "session/CSessionLoopRunner.h"
#include "sim/CSimCommandHandler.h"
#include "sim/CSimFleet.h"
#include "sim/CSimSessionService.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "../../apps/gui/Screenshot.h"
#include "TestHelpers.h"
#include "apps/AppFileWriter.h"

namespace {

// Pins 1 to 4 sit in Line1/Press and pin 5 in Line1/Feeder. Only pin 4 is renamed between the two
// files.
const QByteArray kApp =
    "<KVBv1><VERSION>4.0</VERSION><CONTAINER><NAME>Main</NAME>"
    "<CONTAINER><NAME>Line1</NAME><CODEBLOCK><NAME>Press</NAME><INPUTS>"
    "<VARIABLE><NAME>Speed</NAME><ID>1</ID></VARIABLE>"
    "<VARIABLE><NAME>Force</NAME><ID>2</ID></VARIABLE>"
    "<VARIABLE><NAME>Stroke</NAME><ID>3</ID></VARIABLE>"
    "<VARIABLE><NAME>Dwell</NAME><ID>4</ID></VARIABLE></INPUTS></CODEBLOCK>"
    "<CODEBLOCK><NAME>Feeder</NAME><INPUTS><VARIABLE><NAME>Rate</NAME><ID>5</ID></VARIABLE>"
    "</INPUTS></CODEBLOCK></CONTAINER></CONTAINER></KVBv1>";

// Builds a setup section that varies Day's entry 1 and entry 5 values, extra Day entries and the
// user list. Night always holds entry 1 at 800, so Night never differs.
QByteArray Setups(const char* speed, const char* rate, const char* extra, const char* users)
{
    return QByteArray("<SETUPS><SYSTEM><USERS>") + users +
           "</USERS><NUMBERFORMAT>1</NUMBERFORMAT></SYSTEM><SETUP><NAME>Day</NAME><INPUTS>"
           "<ENTRY ID=\"1\" VALUE=\"" +
           speed +
           "\"/><ENTRY ID=\"2\" VALUE=\"40\"/><ENTRY ID=\"3\" AI=\"1\" VALUE=\"120\"/>"
           "<ENTRY ID=\"5\" VALUE=\"" +
           rate + "\"/>" + extra +
           "</INPUTS></SETUP><SETUP><NAME>Night</NAME><INPUTS><ENTRY ID=\"1\" "
           "VALUE=\"800\"/></INPUTS></SETUP>"
           "</SETUPS>";
}

class CompareWindow : public ::testing::Test
{
protected:
    // approved against today differs in 7 places: APPVERSION (INFO), the added notes section
    // (Sections), Day's entry 1 going from 1200 to 1350 and the new entry 4 (Setups), the added
    // user and the removed NUMBERFORMAT (SYSTEM), and pin 4 renamed (Pins). These are the counts
    // the tree test expects.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppFileWriter::Write(Path("approved.zlk"), u"PressApp"_qs,
                             {{u"info"_qs, "<INFO><NAME>Press</NAME><APPVERSION>2.3</APPVERSION></INFO>"},
                              {u"setup"_qs, Setups("1200", "15", "", "<USER>op</USER>")},
                              {u"app"_qs, kApp}});
        QByteArray app = kApp;
        app.replace("<NAME>Dwell</NAME><ID>4</ID>", "<NAME>DwellTime</NAME><ID>4</ID>");
        AppFileWriter::Write(Path("today.zlk"), u"PressApp"_qs,
                             {{u"info"_qs, "<INFO><NAME>Press</NAME><APPVERSION>2.4</APPVERSION></INFO>"},
                              {u"setup"_qs, Setups("1350", "15", "<ENTRY ID=\"4\" VALUE=\"0.5\"/>",
                                                   "<USER>op</USER><USER>service</USER>")
                                                .replace("<NUMBERFORMAT>1</NUMBERFORMAT>", "")},
                              {u"app"_qs, app},
                              {u"notes"_qs, "changed the dwell"}});
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Returns at once if the comparison is already over. Otherwise it waits up to 20 s for Shown.
    static bool WaitShown(CDlgCompare& window)
    {
        QSignalSpy shown(&window, &CDlgCompare::Shown);
        return !window.IsComparing() || shown.wait(20000);
    }

    // Texts in the first column of the parent's children, in row order.
    static QStringList Rows(const CCompareTreeModel& model, const QModelIndex& parent = {})
    {
        QStringList rows;
        for (int r = 0; r < model.rowCount(parent); ++r)
            rows << model.index(r, 0, parent).data().toString();
        return rows;
    }

    QTemporaryDir dir;
};

TEST_F(CompareWindow, ShowsGroupsWithCountsFiltersAndExports)
{
    CDlgCompare window(u"approved.zlk (the file the plant approved)"_qs, u"machine 198.18.1.7 (Line1)"_qs);
    window.Start(Path("approved.zlk"), Path("today.zlk"), CAppKeys::Defaults());
    ASSERT_TRUE(WaitShown(window));
    const CCompareTreeModel& model = *window.Model();
    EXPECT_EQ(Rows(model), (QStringList{u"INFO (1 difference)"_qs, u"Sections (1 difference)"_qs,
                                        u"Setups (2 differences)"_qs, u"SYSTEM (2 differences)"_qs,
                                        u"Pins (1 difference)"_qs}));
    // Row 2 is Setups, following the group order INFO, Sections, Setups, SYSTEM, Pins.
    const QModelIndex setups = model.index(2, 0);
    EXPECT_EQ(Rows(model, setups), (QStringList{u"Day (2 differences)"_qs, u"Night (no differences)"_qs}));
    const QModelIndex day = model.index(0, 0, setups);
    // The added entry 4 is shown with "+" and B's pin name.
    EXPECT_EQ(Rows(model, day),
              (QStringList{u"~ 1  Main.Line1.Press.Speed"_qs, u"+ 4  Main.Line1.Press.DwellTime"_qs}));
    EXPECT_EQ(model.index(0, CCompareTreeModel::AColumn, day).data().toString(), u"1200"_qs);
    EXPECT_EQ(model.index(0, CCompareTreeModel::BColumn, day).data().toString(), u"1350"_qs);
    // Changed rows carry a foreground colour.
    EXPECT_TRUE(model.index(1, 0, day).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(window.SummaryLabel()->text().startsWith(u"7 differences"_qs))
        << window.SummaryLabel()->text().toStdString();

    // Everything: the equal entries appear, marked "=", and the counts stay those of the differences.
    window.OnlyDifferencesBox()->setChecked(false);
    // Day shows all 5 entries once equal ones are included: 1, 2, 3 and 5 from both sides plus the
    // added 4.
    EXPECT_EQ(model.rowCount(model.index(0, 0, model.index(2, 0))), 5);
    EXPECT_EQ(model.index(2, 0).data().toString(), u"Setups (2 differences)"_qs);
    // The pin filter keeps the entries and pins whose name holds the text.
    window.PinFilterField()->setText(u"speed"_qs);
    EXPECT_EQ(Rows(model, model.index(0, 0, model.index(2, 0))),
              QStringList{u"~ 1  Main.Line1.Press.Speed"_qs});
    EXPECT_EQ(Rows(model, model.index(1, 0, model.index(2, 0))),
              QStringList{u"= 1  Main.Line1.Press.Speed"_qs});
    window.PinFilterField()->clear();
    window.OnlyDifferencesBox()->setChecked(true);

    // The export nests datasets under their group with deeper indentation, and writes changes as
    // "A -> B".
    ASSERT_TRUE(window.ExportTo(Path("export.txt")));
    const QString text = QString::fromUtf8(ReadAll(Path("export.txt")));
    EXPECT_TRUE(text.contains(
        u"Setups (2 differences)\n  Day (2 differences)\n    ~ 1 Main.Line1.Press.Speed: 1200 -> 1350\n"_qs))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"  ~ 4: Main.Line1.Press.Dwell -> Main.Line1.Press.DwellTime\n"_qs))
        << text.toStdString();

    window.resize(1000, 640);
    window.show();
    EXPECT_TRUE(SaveScreenshot(window, u"compare-window"_qs));
}

// Closing the window while it compares ends the run without waiting for it.
TEST_F(CompareWindow, ClosingStopsTheComparison)
{
    // Closed straight after Start and then destroyed, while the comparison may still be running.
    auto window = std::make_unique<CDlgCompare>(u"a"_qs, u"b"_qs);
    window->Start(Path("approved.zlk"), Path("today.zlk"), CAppKeys::Defaults());
    window->close();
    window.reset();
    // The worker gives up on its own; nothing waited for it.
    EXPECT_TRUE(QTest::qWaitFor([] { return CCompareJob::WorkersRunning() == 0; }, 10000));
}

class CompareMachines : public CompareWindow
{
protected:
    // A two-machine simulated fleet is served over sessions on a port the system picks, with its
    // store root in the temp dir. The runner is pointed at that port, and one CMachine record is
    // made for each simulated address.
    void SetUp() override
    {
        CompareWindow::SetUp();
        fleet.Generate(2, CIpAddress::FromOctets(127, 6, 1, 1));
        QString error;
        ASSERT_TRUE(service.Store().SetRoot(Path("store"), error)) << error.toStdString();
        ASSERT_TRUE(service.Start(CIpAddress(0), 0, error)) << error.toStdString();
        runner.SetPort(service.Port());
        for (const CSimMachine& machine : fleet.Machines())
            records.push_back(std::make_unique<CMachine>(machine.Address(), false));
    }

    // The declaration order matters: commands refers to fleet, and service refers to both, so each
    // must be built after what it uses.
    CSimFleet fleet;
    CSimCommandHandler commands{fleet};
    CSimSessionService service{fleet, commands};
    CSessionLoopRunner runner;
    CScriptedSessionPrompt prompt;
    std::vector<std::unique_ptr<CMachine>> records;
};

TEST_F(CompareMachines, FetchesBothOnceAndCompares)
{
    // One queued answer with an empty password covers the single remote-system prompt this test
    // expects.
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{u"<multiple>"_qs, QString()});
    CCompareCommand command(prompt, runner, nullptr, CAppKeys::Defaults());
    QPointer<CDlgCompare> window = command.CompareMachines({records[0].get(), records[1].get()});
    ASSERT_TRUE(window);
    EXPECT_EQ(prompt.remoteRequests.size(), 1); // one password for both
    ASSERT_TRUE(WaitShown(*window));
    EXPECT_FALSE(window->Model()->Result()->Same());
    EXPECT_FALSE(window->Model()->Result()->trouble);
    window->close(); // deletes it, and the fetched files with it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST_F(CompareMachines, WithFileComparesTheChosenFileWithTheMachine)
{
    // Answers are queued in the order the command asks: first the file to open, then the machine
    // login.
    prompt.QueueOpenFile(Path("approved.zlk"));
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{u"127.6.1.1"_qs, QString()});
    CCompareCommand command(prompt, runner, nullptr, CAppKeys::Defaults());
    std::unique_ptr<CDlgCompare> window(command.CompareWithFile({records[0].get()}));
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitShown(*window));
    EXPECT_GT(window->Model()->Result()->Count(DiffGroup::Setups), 0);

    // A cancelled file dialog fetches nothing; a refused login opens no window.
    EXPECT_EQ(command.CompareWithFile({records[0].get()}), nullptr);
    // With a password set on the machine, the "wrong" answer queued next is refused at login.
    fleet.Machines()[0].password = u"secret"_qs;
    prompt.QueueOpenFile(Path("approved.zlk"));
    prompt.QueueRemoteSystem(CRemoteSystemAnswer{u"127.6.1.1"_qs, u"wrong"_qs});
    EXPECT_EQ(command.CompareWithFile({records[0].get()}), nullptr);
}

} // namespace
