#pragma once

#include "session/CSessionLauncher.h"
#include "session/SessionTypes.h"

#include <QString>
#include <memory>
#include <optional>

class CMachine;
class CMachineList;
class CSessionPrompt;
struct CRemoteSystemRequest;

// What the Remote System dialog's target field shows for a command's machines, and what a typed target
// becomes when no machine was selected.
struct CRemoteSystemTarget
{
    static constexpr QStringView kMultiple = u"<multiple>";

    QString text;
    bool fixed = false; // the field is disabled

    // One machine: its address, fixed. Two or more: "<multiple>", fixed. None: empty and editable.
    static CRemoteSystemTarget ForMachines(const CMachineList& machines);

    // With no machines, a target that reads as four numbers "%d.%d.%d.%d" gives a record for that address,
    // made for this run only (not kept); any other text, or a list that has machines, gives none.
    static std::unique_ptr<CMachine> TypedMachine(const CMachineList& machines, const QString& typed);

    // Asks the Remote System details for a command's machines (title "Remote System", label
    // "Name/IP Address", 64 characters, the admin password). With no machines, a typed address adds a
    // record made for this run to `machines`, owned by `typed`. False when the operator cancelled.
    // The dialog names the operation, its machines and, when given, the file sent.
    static bool Ask(CSessionPrompt& prompt, CMachineList& machines, std::unique_ptr<CMachine>& typed,
                    QString& adminPassword, std::optional<SessionOperation> operation = std::nullopt,
                    const QString& file = {});
    // Asks as above, then runs the configured session over the machines: Cancelled when the operator
    // cancelled, else whether the runner served them all.
    static CommandOutcome AskAndRun(CSessionPrompt& prompt, CSessionLauncher& launcher,
                                    const CMachineList& selection,
                                    const CSessionLauncher::Configure& configure);
    // The same, the dialog naming the operation, its machines and, when given, the file sent.
    static CommandOutcome AskAndRun(CSessionPrompt& prompt, CSessionLauncher& launcher,
                                    const CMachineList& selection, SessionOperation operation,
                                    const CSessionLauncher::Configure& configure, const QString& file = {});
    // The request's heading and file line for the operation on `machines` machines.
    static void Describe(CRemoteSystemRequest& request, SessionOperation operation, int machines,
                         const QString& file);
};
