/*
 * Decides for each context-menu command whether it is enabled and whether it shows a check mark,
 * from a MenuContext filled in when the menu opens. IsEnabled switches on the command and combines
 * the selection count, the kind of list and board-model tests from three helpers that look only at
 * the boardModel of selected machines. IsChecked reports the three toggles from flags in the
 * context. Neither keeps state, so they can be called in any order and any number of times.
 */
#include "app/CContextMenuRules.h"

#include "machines/CMachine.h"

namespace {

// Install, backup, kernel log and restart follow the first selected machine: a full controller or an RPI.
bool FirstIsControllerOrRpi(const MenuContext& c)
{
    // With nothing selected there is no first machine, so the board-dependent commands stay
    // disabled.
    if (c.selected.isEmpty())
        return false;
    const int model = c.selected.first()->boardModel;
    return model == CMachine::BoardNone || model == CMachine::BoardRpi;
}

// True only when every selected machine has the first one's board model; an empty selection gives
// false. For example {BoardRpi, BoardRpi} gives true and {BoardRpi, BoardNone} gives false.
bool AllSameModel(const MenuContext& c)
{
    if (c.selected.isEmpty())
        return false;
    const int model = c.selected.first()->boardModel;
    for (const CMachine* m : c.selected) {
        if (m->boardModel != model)
            return false;
    }
    return true;
}

// I/O firmware exists on full controllers and on K202 and K303 boards.
bool AllSameIoModel(const MenuContext& c)
{
    // The model must match across the selection first, so a mix of K202 and K303 boards is refused
    // even though each has I/O firmware.
    if (!AllSameModel(c))
        return false;
    const int model = c.selected.first()->boardModel;
    return model == CMachine::BoardNone || model == CMachine::BoardK202 || model == CMachine::BoardK303;
}

} // namespace

bool CContextMenuRules::IsEnabled(MenuCommand command, const MenuContext& c)
{
    const qsizetype count = c.selected.size();
    const bool user = c.list == MenuContext::List::User;
    switch (command) {
    case MenuCommand::PollForDetails:
        return count >= 1;
    case MenuCommand::SelectAll:
        return c.listHasRows;
    case MenuCommand::Filters:
        return c.list != MenuContext::List::None;
    case MenuCommand::LogWindow:
    case MenuCommand::ClearLog:
    case MenuCommand::Debug:
    case MenuCommand::RefreshLocal:
    case MenuCommand::AddMachines:
        return true;
    case MenuCommand::InstallApplication:
    case MenuCommand::GetBackup:
    case MenuCommand::GetKernelLog:
    case MenuCommand::Restart:
        // Only the first machine is tested, so an RPI selected ahead of other boards still enables
        // these.
        return FirstIsControllerOrRpi(c);
    case MenuCommand::CompareWithFile:
        return count == 1 && FirstIsControllerOrRpi(c);
    case MenuCommand::CompareMachines:
        // Both machines must be a full controller or an RPI: the first through the helper, the
        // second tested here directly.
        return count == 2 && FirstIsControllerOrRpi(c) &&
               (c.selected[1]->boardModel == CMachine::BoardNone ||
                c.selected[1]->boardModel == CMachine::BoardRpi);
    case MenuCommand::UpdateFirmware:
        return AllSameModel(c);
    case MenuCommand::UpdateIoFirmware:
        return AllSameIoModel(c);
    case MenuCommand::StartWebInterface:
    case MenuCommand::Configure:
    case MenuCommand::CopySystemId:
    case MenuCommand::BackupHistory:
        return count == 1;
    case MenuCommand::StrobeIdentLights:
        // In the user list only one machine may strobe at a time; in the other lists any non-empty
        // selection does.
        return user ? count == 1 : count >= 1;
    case MenuCommand::RemoveMachines:
    case MenuCommand::ExportMachines:
        return user && count >= 1;
    case MenuCommand::ImportMachines:
        return user;
    case MenuCommand::AddToMyMachines:
        // Only machines seen in the local list can be copied into the user's list.
        return c.list == MenuContext::List::Local && count >= 1;
    }
    // Reached only for a value that matches no enumerator, and such a value is disabled.
    return false;
}

bool CContextMenuRules::IsChecked(MenuCommand command, const MenuContext& c)
{
    switch (command) {
    case MenuCommand::Filters:
        // Filters is checked only while a list is shown, even when filtersShown is set.
        return c.list != MenuContext::List::None && c.filtersShown;
    case MenuCommand::LogWindow:
        return c.logShown;
    case MenuCommand::Debug:
        return c.debug;
    default:
        return false;
    }
}
