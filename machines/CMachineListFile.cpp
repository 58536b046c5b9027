#include "machines/CMachineListFile.h"

#include "base/CGTextStore.h"
#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "base/CGXmlWriter.h"
#include "machines/CMachine.h"
#include "machines/CMachineMap.h"
#include "platform/COperatorPrompt.h"
#include "platform/COutputFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kRootName = QStringLiteral("MACHINES");
const QString kMachineName = QStringLiteral("MACHINE");

// The document as the formatted file writer puts it on disk.
QByteArray WriteDocument(const CGXml& document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        CGXmlWriter writer(&buffer, false);
        document.Write(writer);
    }
    return buffer.data();
}

// Makes a rename in the folder durable; a folder that cannot be synced is no reason to fail the save.
void SyncFolder(const QString& filePath)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Replaces the file with the bytes or leaves it as it was: the bytes go to a temporary file in the
// same folder, which is synced to disk and then renamed over the old file. With directFallback, a
// folder that takes no temporary file gets the file written in place.
bool WriteAtomically(const QString& path, const QByteArray& bytes, bool directFallback = false)
{
    if (!COutputFile::Refusal(path).isEmpty()) // a stranger's link in a shared folder
        return false;
    QSaveFile file(path);
    file.setDirectWriteFallback(directFallback);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Without a commit the temporary file is removed and the old file stays.
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        (file.handle() >= 0 && ::fsync(file.handle()) != 0))
        return false;
    if (!file.commit())
        return false;
    SyncFolder(path);
    return true;
}

} // namespace

int CMachineListFile::Load(const QString& path, CMachineMap& map, QString* error)
{
    CGXml document;
    QString message;
    const int result = document.LoadFile(path, message, kErrorSize, kRootName);
    if (error)
        *error = message;
    if (result != XmlOk)
        return result;
    for (const CGXmlNode* child = document.GetRoot()->GetFirstChild(); child; child = child->GetNext()) {
        // An entry without an address to be filed under cannot be kept.
        const CGXmlNode* key = child->FindChild(u"KEY");
        CIpAddress address;
        if (!key || !address.FromText(key->GetText()))
            continue;
        map.Create(address, true, *child);
    }
    return result;
}

int CMachineListFile::LoadUserList(const QString& path, CMachineMap& map)
{
    const int result = Load(path, map);
    if (result == XmlMalformed) {
        const QString copy = path + QStringLiteral(".unreadable");
        QFile::remove(copy);
        QFile::copy(path, copy);
    }
    return result;
}

QByteArray CMachineListFile::Document(const CMachineMap& map)
{
    CGTextStore store;
    CGXml document(store, kRootName);
    for (const CMachineMap::Item& item : map) {
        if (!item.record->kept)
            continue;
        CGXmlNode* element = document.GetRoot()->AddChild(store, kMachineName, false);
        item.record->WriteElement(store, *element, item.key);
    }
    return WriteDocument(document);
}

bool CMachineListFile::Save(const QString& path, const CMachineMap& map)
{
    return WriteAtomically(path, Document(map));
}

bool CMachineListFile::Export(const QString& path, const QList<QPair<CIpAddress, const CMachine*>>& rows,
                              COperatorPrompt& prompt)
{
    CGTextStore store;
    CGXml document(store, kRootName);
    for (const auto& [key, record] : rows) {
        if (!record)
            continue;
        CGXmlNode* element = document.GetRoot()->AddChild(store, kMachineName, false);
        record->WriteElement(store, *element, key);
    }
    if (!WriteAtomically(path, WriteDocument(document), true)) {
        prompt.ShowMessage(QStringLiteral("Error. Can't write to that file"), COperatorPrompt::Icon::Error);
        return false;
    }
    prompt.ShowMessage(QStringLiteral("Export Complete"));
    return true;
}

bool CMachineListFile::Import(const QString& path, CMachineMap& target, int& imported, int& skipped,
                              COperatorPrompt& prompt)
{
    CMachineMap loaded;
    QString error;
    const int result = Load(path, loaded, &error);
    // A file without any token has no message of its own: it holds no machines.
    if (result != XmlOk && result != XmlNoTokens) {
        prompt.ShowMessage(error, COperatorPrompt::Icon::Error);
        return false;
    }
    if (loaded.IsEmpty()) {
        prompt.ShowMessage(QStringLiteral("Error: No Machines found in that file"),
                           COperatorPrompt::Icon::Error);
        return false;
    }
    QList<CIpAddress> keys;
    keys.reserve(loaded.Count());
    for (const CMachineMap::Item& item : loaded)
        keys.append(item.key);
    bool moved = false;
    for (const CIpAddress key : keys) {
        // Duplicates are decided by address alone.
        if (target.Contains(key)) {
            ++skipped;
            continue;
        }
        target.MoveTo(key, loaded.Take(key));
        ++imported;
        moved = true;
    }
    return moved;
}

bool CMachineListFile::ImportFiles(const QStringList& paths, CMachineMap& target, int& imported, int& skipped,
                                   COperatorPrompt& prompt)
{
    bool moved = false;
    for (const QString& path : paths)
        moved = Import(path, target, imported, skipped, prompt) || moved;
    return moved;
}

QString CMachineListFile::ImportSummary(int imported, int skipped)
{
    return QStringLiteral("Imported %1 machines. %2 skipped").arg(imported).arg(skipped);
}
