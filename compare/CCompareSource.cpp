/*
 * Turns a command-line argument into one side of a comparison and, for a history reference, into a
 * local file. Parse tries the machine prefix, then the history prefix, and takes anything else as
 * a file path. ResolveHistory looks the reference up in the user's record store and exports that
 * backup into the given folder. Label names the side for the reports.
 */
#include "compare/CCompareSource.h"

#include "records/CBackupHistory.h"
#include "records/CRecordStore.h"

#include <QDir>

bool CCompareSource::Parse(const QString& argument, CCompareSource& source, QString& error)
{
    // Resetting first means a failed parse never keeps fields from an earlier one.
    source = CCompareSource();
    if (argument.startsWith(kMachinePrefix)) {
        source.kind = Kind::Machine;
        source.text = argument.mid(kMachinePrefix.size());
        // The address text stays in text even when it does not parse.
        if (!source.address.FromText(source.text)) {
            error = u"%1: give machine:ADDRESS with a dotted IPv4 address"_qs.arg(argument);
            return false;
        }
        return true;
    }
    if (argument.startsWith(kHistoryPrefix)) {
        source.kind = Kind::History;
        source.text = argument.mid(kHistoryPrefix.size());
        if (source.text.isEmpty()) {
            error = u"%1: give history:REF with a reference"_qs.arg(argument);
            return false;
        }
        return true;
    }
    source.text = argument;
    if (source.text.isEmpty()) {
        error = u"give a file, machine:ADDRESS or history:REF"_qs;
        return false;
    }
    return true;
}

bool CCompareSource::ResolveHistory(const QString& reference, const QString& folder, QString& path,
                                    QString& error)
{
    path.clear();
    const std::unique_ptr<CRecordStore> store =
        CRecordStore::OpenUserStore(error, CRecordStore::Access::Read);
    qint64 id = 0;
    // On failure, the message from the store or the history is prefixed with the reference as
    // given: "history:REF: ...".
    if (!store || !CBackupHistory(*store).Resolve(reference, id, error)) {
        error = u"history:%1: %2"_qs.arg(reference, error);
        return false;
    }
    // Named by the backup's number, never by the text given.
    const QString file = QDir(folder).filePath(u"history-%1.zlk"_qs.arg(id));
    if (!CBackupHistory(*store).Export(id, file, error)) {
        error = u"history:%1: %2"_qs.arg(reference, error);
        return false;
    }
    path = file;
    return true;
}

QString CCompareSource::Label() const
{
    switch (kind) {
    case Kind::Machine:
        return u"machine %1"_qs.arg(address.ToText());
    case Kind::History:
        return u"history %1"_qs.arg(text);
    case Kind::File:
        break;
    }
    return text;
}
