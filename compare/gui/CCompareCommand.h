#pragma once

#include "apps/CAppKeys.h"
#include "machines/CMachineList.h"

#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class CDlgCompare;
class CMachine;
class CSessionLauncher;
class CSessionPrompt;
class QWidget;

// The main window's comparisons. "Compare With File...": the one selected machine's running application,
// fetched as a backup over a session, against a file the operator chooses (A, the reference) . "Compare
// Machines": the two selected machines' running applications, fetched in one run (one password), the first
// selected as A. Each opens a result window (CDlgCompare) that keeps the fetched files until it closes.
class CCompareCommand
{
public:
    CCompareCommand(CSessionPrompt& prompt, CSessionLauncher& launcher, QWidget* parent, const CAppKeys& keys)
        : prompt(prompt), launcher(launcher), parent(parent), keys(keys)
    {
    }

    // Where Compare With File's file dialog starts (the folder of the applications last installed).
    void SetFileFolder(const QString& folder) { fileFolder = folder; }

    // The result window opened; none when the operator cancelled or a fetch failed (the runner shows why).
    CDlgCompare* CompareWithFile(const CMachineList& selection);
    CDlgCompare* CompareMachines(const CMachineList& selection);
    // A stored backup (written to a file of the folder, which the window then keeps) against the machine's
    // running application, or against a second stored backup when the machine is none.
    CDlgCompare* CompareStored(std::unique_ptr<QTemporaryDir> folder, const QString& fileA,
                               const QString& labelA, CMachine* machine, const QString& fileB = {},
                               const QString& labelB = {});

    // What a side is, as the result window names it: "press-05 now" (the host name, else the system ID,
    // else the address), a file by its name.
    static QString MachineLabel(const CMachine& machine);
    static QString FileLabel(const QString& path);

private:
    CDlgCompare* Open(const CMachineList& machines, const QString& file, const QString& fileLabel = {},
                      std::unique_ptr<QTemporaryDir> folder = {});

    CSessionPrompt& prompt;
    CSessionLauncher& launcher;
    QWidget* parent;
    CAppKeys keys;
    QString fileFolder;
};
