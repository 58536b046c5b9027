#pragma once

#include <QString>
#include <memory>

class CSimMachine;
class QTemporaryDir;

// Where simulated machines keep their files: one folder per machine below a root, named after its
// system ID. It holds the last complete upload of each kind ("UPDATE", "IOFIRMWARE", "APPLICATION"),
// the application the machine runs ("zlrt.zlk") and the last kernel log it served ("SYSLOG"). Without
// a root, a temporary folder is used and removed with the store.
class CSimStore
{
public:
    CSimStore();
    ~CSimStore();
    CSimStore(const CSimStore&) = delete;
    CSimStore& operator=(const CSimStore&) = delete;

    // Uses the folder (created when missing) as root; false with a message when it cannot be made.
    bool SetRoot(const QString& path, QString& error);
    const QString& Root() const { return root; }

    // The machine's folder, created when missing; empty when it cannot be made.
    QString MachineFolder(const CSimMachine& machine);
    // A file in the machine's folder; empty when the folder cannot be made.
    QString FilePath(const CSimMachine& machine, const QString& name);

    // The folder name of a system ID: every character but letters, digits, "-", "_" and "." becomes
    // "-", and a name that would be empty, "." or ".." is taken from the address instead.
    static QString FolderName(const CSimMachine& machine);

private:
    std::unique_ptr<QTemporaryDir> temporary;
    QString root;
};
