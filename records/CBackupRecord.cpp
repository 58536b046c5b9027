/*
 * Turns a backup record's change kind to and from text, builds the machine keys the backup history
 * groups backups by and reads them back, and renders a record as JSON. ParseChange matches against
 * ChangeText's own output, so the two always agree, and SystemIdOfKey undoes the prefixes
 * MachineKey adds.
 */
#include "records/CBackupRecord.h"

QString CBackupRecord::ChangeText(Change change)
{
    // Unchanged breaks out to the shared return, so any value not listed here also yields
    // "unchanged".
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
    // Matching is exact and case-sensitive: "changed" parses, "Changed" gives nullopt.
    for (Change change : {Change::First, Change::Changed, Change::Unchanged}) {
        if (text == ChangeText(change))
            return change;
    }
    return std::nullopt;
}

QString CBackupRecord::MachineKey(const QString& systemId, const QString& address)
{
    if (systemId.isEmpty())
        return u'@' + address;
    return systemId.startsWith(u'@') || systemId.startsWith(u'!') ? u'!' + systemId : systemId;
}

QString CBackupRecord::SystemIdOfKey(const QString& key)
{
    if (key.startsWith(u'@'))
        return QString();
    // Only one leading "!" is removed: "!@x" gives "@x", and "!!y" (from system ID "!y") gives
    // "!y".
    return key.startsWith(u'!') ? key.mid(1) : key;
}

QString CBackupRecord::IdentityChangeText() const
{
    if (!identityChanged)
        return QString();
    // An empty earlier address is shown as "another address" rather than left blank.
    QString text = QStringLiteral("identity changed: was %1")
                       .arg(wasAddress.isEmpty() ? QStringLiteral("another address") : wasAddress);
    if (!wasApplication.isEmpty())
        text += QStringLiteral(" running %1").arg(wasApplication);
    return text;
}

QJsonObject CBackupRecord::ToJson() const
{
    // The id goes out as "ref". "identityChanged" is either false or an object with the earlier
    // address, the earlier application and the ready-made text.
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
        {QStringLiteral("appGuid"), appGuid},
        {QStringLiteral("identityChanged"),
         identityChanged ? QJsonValue(QJsonObject{{QStringLiteral("wasAddress"), wasAddress},
                                                  {QStringLiteral("wasApplication"), wasApplication},
                                                  {QStringLiteral("text"), IdentityChangeText()}})
                         : QJsonValue(false)},
    };
    // The key is present only when set, so readers must treat its absence as false.
    if (replacedDamaged)
        object.insert(QStringLiteral("replacedDamaged"), true);
    return object;
}
