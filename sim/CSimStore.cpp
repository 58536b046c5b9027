/*
 * Maps each simulated machine to its own folder under a root, where uploads, the installed
 * application and served logs are kept. A set root is used as given. Without one, a temporary
 * folder is made on first use and lives as long as the store. Folder names come from the machine's
 * systemId, with any character that could leave or confuse the root replaced.
 */
#include "sim/CSimStore.h"

#include "sim/CSimMachine.h"

#include <QDir>
#include <QTemporaryDir>

CSimStore::CSimStore() = default;
CSimStore::~CSimStore() = default;

bool CSimStore::SetRoot(const QString& path, QString& error)
{
    if (!QDir().mkpath(path)) {
        error = QStringLiteral("cannot make the store folder %1").arg(path);
        return false;
    }
    root = QDir(path).absolutePath();
    // Dropping a temporary folder made earlier deletes it and its files, so machine folders
    // already handed out no longer exist.
    temporary.reset();
    return true;
}

QString CSimStore::FolderName(const CSimMachine& machine)
{
    // Each character outside ASCII letters, digits, '-', '_' and '.' becomes '-'. For example,
    // "PLC 7/a" becomes "PLC-7-a".
    QString name = machine.systemId;
    for (QChar& c : name) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'-' || c == u'_' || c == u'.';
        if (!kept)
            c = u'-';
    }
    // An empty name, ".", or ".." would name the root or its parent, so the machine's address is
    // used instead.
    if (name.isEmpty() || name == u"." || name == u"..")
        name = machine.Address().ToText();
    return name;
}

QString CSimStore::MachineFolder(const CSimMachine& machine)
{
    if (root.isEmpty()) {
        // If the temporary folder cannot be made, root stays empty and the next call tries again.
        temporary = std::make_unique<QTemporaryDir>();
        if (!temporary->isValid())
            return QString();
        root = temporary->path();
    }
    const QString folder = QDir(root).filePath(FolderName(machine));
    // The folder is made on each call, so one that was deleted in between comes back. An empty
    // result tells callers the store cannot be used.
    return QDir().mkpath(folder) ? folder : QString();
}

QString CSimStore::FilePath(const CSimMachine& machine, const QString& name)
{
    const QString folder = MachineFolder(machine);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}
