/*
 * Names the operator of the running process, converts journal outcomes to and from their text, and
 * renders a journal entry as JSON. ParseOutcome matches against OutcomeText's output, so both use
 * one spelling.
 */
#include "records/CJournalEntry.h"

#include <QJsonArray>

#include <pwd.h>
#include <unistd.h>

QString CJournalEntry::CurrentOperator()
{
    // Takes the account name of the effective user. If the lookup fails or gives no name, it falls
    // back to $USER, which yields an empty string when that is unset.
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    return qEnvironmentVariable("USER");
}

QString CJournalEntry::OutcomeText(Outcome outcome)
{
    // Interrupted and any unlisted value both become "interrupted", the same outcome
    // CFleetActivity gives records never completed.
    switch (outcome) {
    case Outcome::Ok:
        return QStringLiteral("ok");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Skipped:
        return QStringLiteral("skipped");
    case Outcome::Interrupted:
        break;
    }
    return QStringLiteral("interrupted");
}

std::optional<CJournalEntry::Outcome> CJournalEntry::ParseOutcome(QStringView text)
{
    // Only the exact lower-case texts parse; anything else gives nullopt.
    for (Outcome outcome : {Outcome::Ok, Outcome::Failed, Outcome::Skipped, Outcome::Interrupted}) {
        if (text == OutcomeText(outcome))
            return outcome;
    }
    return std::nullopt;
}

QJsonObject CJournalEntry::ToJson() const
{
    QJsonArray fileArray;
    for (const File& file : files)
        fileArray.append(QJsonObject{{QStringLiteral("direction"), file.direction},
                                     {QStringLiteral("name"), file.name},
                                     {QStringLiteral("sha256"), file.sha256}});
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("started"), started.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("operator"), operatorName},
        {QStringLiteral("workstation"), workstation},
        {QStringLiteral("program"), program},
        {QStringLiteral("version"), version},
        {QStringLiteral("operation"), operation},
        {QStringLiteral("systemId"), systemId},
        {QStringLiteral("address"), address},
        {QStringLiteral("deviceName"), deviceName},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("files"), fileArray},
        {QStringLiteral("outcome"), OutcomeText(outcome)},
        {QStringLiteral("status"), statusText},
    };
    // With no duration the key still appears, holding JSON null, so readers can rely on it being
    // present.
    object.insert(QStringLiteral("durationMs"), durationMs ? QJsonValue(double(*durationMs)) : QJsonValue());
    return object;
}
