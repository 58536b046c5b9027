/*
 * Table-driven checks of two rule sets the main window relies on, called directly with no window
 * built. CContextMenuRules says whether a command is enabled or checked for a MenuContext: the
 * current list, the selected machines with their board models, whether the list has rows, and the
 * shown toggles. CWindowPlacement corrects a saved rectangle against the virtual screen, and turns
 * rectangles into text and back. The Machines helper owns the records a context points at, so each
 * case is a single row: command, list, board models and the expected answer.
 */
#include "app/CContextMenuRules.h"
#include "app/CWindowPlacement.h"
#include "machines/CMachine.h"

#include <gtest/gtest.h>

namespace {

using List = MenuContext::List;

// Owns one CMachine per listed board model. A context built from it holds raw pointers to these
// records, so a MenuContext from Context must not be used once its Machines object is gone.
struct Machines
{
    // Records follow the order of the models, so the first model listed is the first selected
    // machine.
    explicit Machines(std::initializer_list<int> models)
    {
        for (int model : models) {
            records.push_back(std::make_unique<CMachine>(CIpAddress(), false));
            records.back()->boardModel = model;
        }
    }
    // Selects every record on the given list. listHasRows follows the selection, so in a case an
    // empty selection also stands for a list with no rows at all.
    MenuContext Context(List list) const
    {
        MenuContext context;
        context.list = list;
        for (const auto& r : records)
            context.selected << r.get();
        context.listHasRows = !records.empty();
        return context;
    }
    // Held by unique_ptr, so growing the vector moves only the pointers and the addresses already
    // placed in a context stay valid.
    std::vector<std::unique_ptr<CMachine>> records;
};

// Short names for the board models, so each case of the table fits on one line.
constexpr int None = CMachine::BoardNone, K101 = CMachine::BoardK101, K202 = CMachine::BoardK202,
              K303 = CMachine::BoardK303, Rpi = CMachine::BoardRpi;

} // namespace

TEST(CContextMenuRules, EnablingFollowsListAndSelection)
{
    // One row per case. The selection lists board models, and an empty one also means the list has
    // no rows.
    const struct
    {
        MenuCommand command;
        List list;
        std::initializer_list<int> selection;
        bool enabled;
    } cases[] = {
        {MenuCommand::StrobeIdentLights, List::User, {None, None}, false},
        {MenuCommand::StrobeIdentLights, List::Local, {None, None}, true},
        {MenuCommand::StrobeIdentLights, List::User, {None}, true},
        {MenuCommand::StrobeIdentLights, List::Local, {}, false},
        {MenuCommand::UpdateFirmware, List::Local, {K202, K303}, false},
        {MenuCommand::UpdateFirmware, List::Local, {K303, K303}, true},
        {MenuCommand::UpdateFirmware, List::Local, {Rpi, Rpi}, true},
        {MenuCommand::UpdateFirmware, List::Local, {}, false},
        {MenuCommand::UpdateIoFirmware, List::Local, {Rpi}, false},
        {MenuCommand::UpdateIoFirmware, List::Local, {K101}, false},
        {MenuCommand::UpdateIoFirmware, List::Local, {K202, K202}, true},
        {MenuCommand::UpdateIoFirmware, List::Local, {None, None}, true},
        {MenuCommand::UpdateIoFirmware, List::Local, {None, K202}, false},
        // The first selected machine decides install, backup, kernel log and restart.
        {MenuCommand::InstallApplication, List::Local, {None, K101}, true},
        {MenuCommand::GetBackup, List::User, {Rpi, K101}, true},
        {MenuCommand::GetKernelLog, List::Local, {K101, None}, false},
        {MenuCommand::Restart, List::Local, {K303}, false},
        // Comparisons fetch running applications: one controller against a file, two against each other.
        {MenuCommand::CompareWithFile, List::Local, {None}, true},
        {MenuCommand::CompareWithFile, List::Local, {None, None}, false},
        {MenuCommand::CompareWithFile, List::User, {K202}, false},
        {MenuCommand::CompareMachines, List::User, {None, Rpi}, true},
        {MenuCommand::CompareMachines, List::Local, {None, K101}, false},
        {MenuCommand::CompareMachines, List::Local, {None}, false},
        {MenuCommand::CompareMachines, List::Local, {None, None, None}, false},
        {MenuCommand::Restart, List::Local, {}, false},
        {MenuCommand::StartWebInterface, List::Local, {None, None}, false},
        {MenuCommand::Configure, List::Local, {K101}, true},
        {MenuCommand::CopySystemId, List::User, {None}, true},
        {MenuCommand::PollForDetails, List::Local, {}, false},
        {MenuCommand::PollForDetails, List::Local, {K202, None}, true},
        {MenuCommand::RemoveMachines, List::Local, {None}, false},
        {MenuCommand::RemoveMachines, List::User, {None}, true},
        {MenuCommand::RemoveMachines, List::User, {}, false},
        {MenuCommand::ExportMachines, List::User, {}, false},
        {MenuCommand::ImportMachines, List::User, {}, true},
        {MenuCommand::ImportMachines, List::Local, {}, false},
        {MenuCommand::Filters, List::Local, {}, true},
        {MenuCommand::Filters, List::None, {}, false},
        {MenuCommand::AddToMyMachines, List::Local, {None, K202}, true},
        {MenuCommand::AddToMyMachines, List::Local, {}, false},
        {MenuCommand::AddToMyMachines, List::User, {None}, false},
        {MenuCommand::Filters, List::User, {}, true},
        {MenuCommand::SelectAll, List::User, {}, false},
        {MenuCommand::SelectAll, List::User, {None}, true},
        {MenuCommand::AddMachines, List::Local, {}, true},
        {MenuCommand::RefreshLocal, List::User, {}, true},
        {MenuCommand::LogWindow, List::Local, {}, true},
    };
    // Each case gets a fresh Machines, so no record or selection carries over to the next case.
    // The failure message prints the enums as numbers and the selection size, which identifies the
    // failing row.
    for (const auto& c : cases) {
        const Machines machines(c.selection);
        EXPECT_EQ(CContextMenuRules::IsEnabled(c.command, machines.Context(c.list)), c.enabled)
            << "command " << int(c.command) << " list " << int(c.list) << " selected " << c.selection.size();
    }
}

// With filtersShown set, Filters is checked on the Local and User lists but not when no list is
// current. Debug follows context.debug.
TEST(CContextMenuRules, ChecksShowTheToggles)
{
    MenuContext context;
    context.list = List::Local;
    context.filtersShown = true;
    context.logShown = true;
    EXPECT_TRUE(CContextMenuRules::IsChecked(MenuCommand::Filters, context)); // both lists have a filter row
    EXPECT_TRUE(CContextMenuRules::IsChecked(MenuCommand::LogWindow, context));
    // debug is still false here, so Debug stays unchecked even though the other toggles are set.
    EXPECT_FALSE(CContextMenuRules::IsChecked(MenuCommand::Debug, context));
    context.list = List::User;
    context.debug = true;
    EXPECT_TRUE(CContextMenuRules::IsChecked(MenuCommand::Filters, context));
    // filtersShown is still true, yet with no current list Filters is unchecked.
    context.list = List::None;
    EXPECT_FALSE(CContextMenuRules::IsChecked(MenuCommand::Filters, context));
    EXPECT_TRUE(CContextMenuRules::IsChecked(MenuCommand::Debug, context));
}

// Each axis is corrected on its own: a rectangle that does not fit the screen along one axis moves
// to 0 on that axis and keeps its size. For example, 1500 plus 800 is 2300, past 1920, so x
// becomes 0 while y stays at 100.
TEST(CWindowPlacement, OffScreenRectanglesMoveToTheOriginKeepingTheirSize)
{
    const QRect screen(0, 0, 1920, 1080);
    const struct
    {
        QRect saved;
        QRect expected;
    } cases[] = {
        {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},
        {QRect(-50, 100, 800, 600), QRect(0, 100, 800, 600)},
        {QRect(1500, 100, 800, 600), QRect(0, 100, 800, 600)},
        {QRect(100, 900, 800, 600), QRect(100, 0, 800, 600)},
        {QRect(3000, -2000, 800, 600), QRect(0, 0, 800, 600)},
        {QRect(1120, 480, 800, 600), QRect(1120, 480, 800, 600)}, // touching the far edges fits
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWindowPlacement::Corrected(c.saved, screen), c.expected);
    // A second monitor left of the first widens the virtual screen.
    EXPECT_EQ(CWindowPlacement::Corrected(QRect(-1000, 0, 800, 600), QRect(-1920, 0, 3840, 1080)),
              QRect(-1000, 0, 800, 600));
}

// Format writes left, top, left plus width and top plus height, giving 10,20,310,220. Parse reads
// those four numbers back and allows spaces and trailing text: -5, 7,100,90junk gives left -5, top
// 7, width 105 and height 83. Three numbers, or none, yield no rectangle.
TEST(CWindowPlacement, TextRoundTripAndBadTexts)
{
    const QRect rect(10, 20, 300, 200);
    EXPECT_EQ(CWindowPlacement::Format(rect), u"10,20,310,220");
    EXPECT_EQ(CWindowPlacement::Parse(CWindowPlacement::Format(rect)), rect);
    EXPECT_EQ(CWindowPlacement::Parse(u"-5, 7,100,90junk"_qs), QRect(-5, 7, 105, 83));
    EXPECT_FALSE(CWindowPlacement::Parse(u"1,2,3"_qs));
    EXPECT_FALSE(CWindowPlacement::Parse(u""_qs));
}
