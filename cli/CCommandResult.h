#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// What a tovictl command prints when it ends, and its exit status. As text: one line per machine on
// standard output. With --format json: one JSON document on standard output whatever the outcome,
//   {"command": ..., "ok": true|false, "error": "..." (when not ok), "machines": [...]}.
// Exit status: 0 every machine succeeded, 1 some machine failed (or none was found), 2 the command could
// not start (usage, a local file, the password).
class CCommandResult
{
public:
    static constexpr int kExitOk = 0;
    static constexpr int kExitFailed = 1;
    static constexpr int kExitUsage = 2;

    // json: whether --format json was given; see WantsJson for before the options are read.
    CCommandResult(QString command, bool json) : command(std::move(command)), json(json) {}

    // Whether the arguments ask for JSON ("--format json" or "--format=json"), for a failure met before the
    // options could be read.
    static bool WantsJson(const QStringList& arguments);

    void SetJson(bool value) { json = value; }
    bool Json() const { return json; }

    // One machine's result: its object (address, status, ok and details) and its line as text.
    void Add(const QJsonObject& machine, const QString& line, bool ok);
    // The run was not (wholly) written to the operations journal: the JSON document says so in
    // "journal": {"recorded": false, "error": reason}. Process-wide, as the journal is.
    static void SetNotRecorded(const QString& reason);

    // A member of the document beside "machines" (an install's "report").
    void Insert(const QString& key, const QJsonValue& value) { extra.insert(key, value); }

    // The command could not start, or found no machine: the message on standard error; with JSON, the
    // document with "ok": false, the message as "error" and the machines added so far. Gives `code`.
    // say: false when the message is on standard error already.
    int Refuse(const QString& message, int code = kExitUsage, bool say = true);
    // Prints the machines' lines, or the document; 0 when every machine succeeded, else 1.
    int Finish();

private:
    void PrintDocument(bool ok, const QString& error);

    QString command;
    bool json = false;
    QJsonArray machines;
    QStringList lines;
    QJsonObject extra;
    int failed = 0;
};
