/*
 * Keeps the simulated machines in a vector and an index from address value to vector position.
 * LoadFile and Generate both replace the whole vector and then call Reindex, so FindByAddress
 * answers from the new list. FindBySystemId scans the vector instead. Pointers returned by the
 * finders point into the vector and stop being valid once it is cleared or refilled.
 */
#include "sim/CSimFleet.h"

#include "base/CGXml.h"

#include <QFileInfo>

bool CSimFleet::LoadFile(const QString& path, QString& error)
{
    machines.clear();
    CGXml document;
    QString parseError;
    if (document.LoadFile(path, parseError, 256, u"FLEET") != XmlOk) {
        error = QStringLiteral("%1: %2").arg(path, parseError.isEmpty() ? QStringLiteral("cannot read")
                                                                        : parseError);
        return false;
    }
    // Attribute children of the root are skipped. Every other child must be a machine element, and
    // the first bad one ends the load.
    for (const CGXmlNode* child = document.GetRoot()->GetFirstChild(); child; child = child->GetNext()) {
        if (child->IsAttribute())
            continue;
        CSimMachine machine;
        // The fleet file's folder is passed so that a relative APPFILE is resolved against it.
        if (!machine.ReadElement(*child, error, QFileInfo(path).absolutePath())) {
            error = QStringLiteral("%1: %2").arg(path, error);
            return false;
        }
        machines.push_back(machine);
    }
    if (machines.empty()) {
        error = QStringLiteral("%1: no machines").arg(path);
        return false;
    }
    Reindex();
    return true;
}

void CSimFleet::Generate(int count, CIpAddress first)
{
    machines.clear();
    machines.reserve(size_t(count));
    for (int n = 0; n < count; ++n)
        machines.push_back(CSimMachine::Generated(n, CIpAddress(first.Value() + uint32_t(n))));
    Reindex();
}

void CSimFleet::Reindex()
{
    byAddress.clear();
    byAddress.reserve(qsizetype(machines.size()));
    // Walking from the back means the lowest index is inserted last and overwrites the others. For
    // example, with machines 1 and 3 on the same address, 3 goes in first and 1 replaces it, so
    // the first machine in list order answers.
    for (size_t i = machines.size(); i-- > 0;)
        byAddress.insert(machines[i].Address().Value(), i);
}

CSimMachine* CSimFleet::FindBySystemId(QStringView systemId)
{
    for (CSimMachine& machine : machines) {
        if (machine.systemId == systemId)
            return &machine;
    }
    return nullptr;
}

CSimMachine* CSimFleet::FindByAddress(CIpAddress address)
{
    const auto found = byAddress.constFind(address.Value());
    // The bounds check returns null instead of indexing past the vector when the index is stale.
    if (found == byAddress.constEnd() || *found >= machines.size())
        return nullptr;
    return &machines[*found];
}
