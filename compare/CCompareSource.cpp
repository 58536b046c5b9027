#include "compare/CCompareSource.h"

bool CCompareSource::Parse(const QString& argument, CCompareSource& source, QString& error)
{
    source = CCompareSource();
    if (argument.startsWith(kMachinePrefix)) {
        source.kind = Kind::Machine;
        source.text = argument.mid(kMachinePrefix.size());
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

bool CCompareSource::ResolveHistory(const QString& reference, QString& path, QString& error)
{
    // The backup history lives in the fleet records; until they keep backups there is nothing to find.
    path.clear();
    error = u"history: references need the fleet records' backup history, which this build does not keep "
            u"(history:%1)"_qs.arg(reference);
    return false;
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
