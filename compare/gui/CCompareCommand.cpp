/*
 * Opens comparison windows for machine selections and stored backups. Each entry point checks its
 * selection, then Open fetches the running application of every listed machine into a temporary
 * folder in one run. Open then picks the A and B files and labels, and creates a CDlgCompare that
 * deletes itself on close. Ownership of the folder passes to the window, and the folder is deleted
 * when the window is destroyed, so the fetched files stay readable while the window is open.
 */
#include "compare/gui/CCompareCommand.h"
#include "platform/CRecentFolder.h"

#include "compare/CRunningAppFetch.h"
#include "compare/gui/CDlgCompare.h"
#include "machines/CMachine.h"
#include "session/CSessionPrompt.h"

#include <QFileInfo>
#include <QTemporaryDir>

QString CCompareCommand::MachineLabel(const CMachine& machine)
{
    // Host name first, then system ID, then the address text; a machine with neither name shows as
    // its address followed by " now".
    QString name = machine.hostName.isEmpty() ? machine.systemId : machine.hostName;
    if (name.isEmpty())
        name = machine.address.ToText();
    return u"%1 now"_qs.arg(name);
}

QString CCompareCommand::FileLabel(const QString& path)
{
    return QFileInfo(path).fileName();
}

CDlgCompare* CCompareCommand::CompareWithFile(const CMachineList& selection)
{
    // Only a one-machine selection is compared with a file; any other size returns no window
    // without asking for a file.
    if (selection.size() != 1)
        return nullptr;
    CFileRequest request;
    request.caption = u"Compare With File"_qs;
    request.folder = fileFolder;
    request.filters = {u"Application Files (*.zlk)"_qs, u"All Files (*.*)"_qs};
    request.kind = CRecentFolder::kApplications;
    QString file;
    if (!prompt.AskOpenFile(request, file) || file.isEmpty())
        return nullptr;
    return Open(selection, file);
}

CDlgCompare* CCompareCommand::CompareMachines(const CMachineList& selection)
{
    // Two selected entries with equal addresses open no window.
    if (selection.size() != 2 || selection[0]->address == selection[1]->address)
        return nullptr;
    return Open(selection, {});
}

CDlgCompare* CCompareCommand::CompareStored(std::unique_ptr<QTemporaryDir> folder, const QString& fileA,
                                            const QString& labelA, CMachine* machine, const QString& fileB,
                                            const QString& labelB)
{
    // With a machine, fileA is compared with its running application, fetched into the given
    // folder; without one, the two stored files are compared directly, with no fetch.
    if (machine)
        return Open(CMachineList{machine}, fileA, labelA, std::move(folder));
    auto* window = new CDlgCompare(labelA, labelB, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    QTemporaryDir* kept = folder.release();
    QObject::connect(window, &QObject::destroyed, [kept] { delete kept; });
    window->Start(fileA, fileB, keys);
    window->show();
    return window;
}

CDlgCompare* CCompareCommand::Open(const CMachineList& machines, const QString& file,
                                   const QString& fileLabel, std::unique_ptr<QTemporaryDir> folder)
{
    // CompareWithFile and CompareMachines pass no folder, so one is made here.
    if (!folder)
        folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        prompt.ShowMessage(u"Compare"_qs,
                           u"Cannot make a temporary folder for the machines' applications."_qs);
        return nullptr;
    }
    CRunningAppFetch fetch(prompt, launcher);
    fetch.Run(machines, folder->path());
    QStringList paths;
    for (const CMachine* machine : machines) {
        // Success is judged per machine by PathOf: the first machine without a fetched file ends
        // the comparison with no window.
        paths << fetch.PathOf(machine);
        if (paths.back().isEmpty())
            return nullptr; // the runner's row says why
    }
    // With a file, the file is A and the one machine is B. Without one, the first machine is A and
    // the second is B: press-05 then press-07 gives A "press-05 now" and B "press-07 now".
    const QString pathA = file.isEmpty() ? paths[0] : file;
    const QString pathB = file.isEmpty() ? paths[1] : paths[0];
    // A label from the caller wins over the file's own name.
    const QString labelA = file.isEmpty()         ? MachineLabel(*machines[0])
                           : !fileLabel.isEmpty() ? fileLabel
                                                  : FileLabel(file);
    const QString labelB = MachineLabel(*machines[file.isEmpty() ? 1 : 0]);
    auto* window = new CDlgCompare(labelA, labelB, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The fetched files live as long as the window that reads them.
    QTemporaryDir* kept = folder.release();
    QObject::connect(window, &QObject::destroyed, [kept] { delete kept; });
    window->Start(pathA, pathB, keys);
    window->show();
    return window;
}
