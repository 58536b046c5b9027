#pragma once

#include "machines/CMachineList.h"

#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class CMachine;
class CSessionLauncher;

// The running applications of an install's machines, fetched before anything is sent so that the operator
// can be told which datasets they will lose; the install jobs then start from these files instead of
// fetching again. The files stay in a temporary folder as long as this object.
class CInstallPrefetch
{
public:
    using Files = QHash<const CMachine*, QString>;

    // One run over the machines with the install's password; false when it could not start.
    bool Run(CSessionLauncher& launcher, const CMachineList& machines, const QString& password);
    // The file of each machine whose application arrived whole.
    std::shared_ptr<const Files> Fetched() const { return files; }

private:
    QTemporaryDir folder;
    std::shared_ptr<Files> files = std::make_shared<Files>();
};
