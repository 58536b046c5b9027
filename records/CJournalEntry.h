#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One operation on one machine as the journal keeps it.
struct CJournalEntry
{
    enum class Outcome
    {
        Ok,
        Failed,
        Skipped,
        Interrupted // started and never completed: the program was killed or the operator cancelled
    };

    struct File
    {
        QString direction; // "sent" or "received"
        QString name;      // the file's name, without its folder
        QString sha256;    // lower-case hex
    };

    static QString OutcomeText(Outcome outcome);
    // The system user running the program.
    static QString CurrentOperator();
    static std::optional<Outcome> ParseOutcome(QStringView text);

    QJsonObject ToJson() const;

    qint64 id = 0;
    QDateTime started; // UTC
    std::optional<qint64> durationMs;
    QString operatorName;
    QString workstation;
    QString program;
    QString version;
    QString operation;
    QString systemId;
    QString address;
    QString deviceName;
    QJsonObject parameters; // never a password or anything made from one
    QList<File> files;
    Outcome outcome = Outcome::Interrupted;
    QString statusText;
};
