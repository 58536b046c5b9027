#pragma once

#include <QList>

class CMachine;

// The commands of the main window's context menu, numbered as the menu resource numbers them.
enum class MenuCommand : int
{
    PollForDetails = 33047,
    SelectAll = 32803,
    Filters = 32792,
    LogWindow = 32794,
    Debug = 32801,
    InstallApplication = 32911,
    GetBackup = 33006,
    GetKernelLog = 32788,
    UpdateFirmware = 32950,
    UpdateIoFirmware = 32996,
    StartWebInterface = 33003,
    Configure = 32909,
    StrobeIdentLights = 32952,
    Restart = 32773,
    CopySystemId = 32807,
    RefreshLocal = 32772,
    AddMachines = 33043,
    RemoveMachines = 32790,
    ImportMachines = 32797,
    ExportMachines = 32796,
    ClearLog = 40001,
    BackupHistory = 40002,
    AddToMyMachines = 40003,
    CompareWithFile = 40101,
    CompareMachines = 40102,
};

// What the enabling rules look at: the list the menu is for and its selection in row order.
struct MenuContext
{
    enum class List
    {
        None,
        User,
        Local
    };
    List list = List::None;
    QList<const CMachine*> selected;
    bool listHasRows = false;
    bool filtersShown = false;
    bool logShown = false;
    bool debug = false;
};

// The enabling and check rules of the context menu, decided each time it opens.
class CContextMenuRules
{
public:
    static bool IsEnabled(MenuCommand command, const MenuContext& context);
    static bool IsChecked(MenuCommand command, const MenuContext& context);
};
