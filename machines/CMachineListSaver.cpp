#include "machines/CMachineListSaver.h"

#include "machines/CMachineListFile.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcMachineList, "toviconf.machines.list", QtWarningMsg)
} // namespace

CMachineListSaver::CMachineListSaver(const QString& path, const CMachineMap& map, QObject* parent)
    : QObject(parent), path(path), map(map)
{
}

CMachineListSaver::~CMachineListSaver()
{
    if (pending)
        SaveNow();
}

void CMachineListSaver::RequestSave()
{
    if (path.isEmpty() || pending)
        return;
    pending = true;
    // A queued call runs when control is back in the event loop, before it waits for new events.
    QMetaObject::invokeMethod(this, &CMachineListSaver::SavePending, Qt::QueuedConnection);
}

void CMachineListSaver::SavePending()
{
    if (pending)
        SaveNow();
}

bool CMachineListSaver::SaveNow()
{
    pending = false;
    if (path.isEmpty())
        return true;
    if (!CMachineListFile::Save(path, map)) {
        // The operator is not told: the old file stays as it was and the next change tries again.
        qCWarning(lcMachineList) << "cannot write" << path;
        return false;
    }
    ++saveCount;
    return true;
}
