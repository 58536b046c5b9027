#include "records/CBackupRecord.h"

QString CBackupRecord::ChangeText(Change change)
{
    switch (change) {
    case Change::First:
        return QStringLiteral("first");
    case Change::Changed:
        return QStringLiteral("changed");
    case Change::Unchanged:
        break;
    }
    return QStringLiteral("unchanged");
}

std::optional<CBackupRecord::Change> CBackupRecord::ParseChange(QStringView text)
{
    for (Change change : {Change::First, Change::Changed, Change::Unchanged}) {
        if (text == ChangeText(change))
            return change;
    }
    return std::nullopt;
}

QString CBackupRecord::MachineKey(const QString& systemId, const QString& address)
{
    return systemId.isEmpty() ? u'@' + address : systemId;
}

QJsonObject CBackupRecord::ToJson() const
{
    QJsonObject object{
        {QStringLiteral("ref"), id},
        {QStringLiteral("taken"), taken.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("systemId"), systemId},
        {QStringLiteral("address"), address},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("origin"), origin},
        {QStringLiteral("application"), application},
        {QStringLiteral("version"), version},
        {QStringLiteral("dataset"), dataset},
        {QStringLiteral("sha256"), sha256},
        {QStringLiteral("size"), double(size)},
        {QStringLiteral("change"), ChangeText(change)},
    };
    if (replacedDamaged)
        object.insert(QStringLiteral("replacedDamaged"), true);
    return object;
}
