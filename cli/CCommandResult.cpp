/*
 * Collects each machine's JSON object and text line while a command runs, then prints either the
 * lines or one JSON document and turns the failure count into the exit status. Refuse and Finish
 * both end a run. With JSON, both print through PrintDocument, which also carries the process-wide
 * journal note that SetNotRecorded sets.
 */
#include "cli/CCommandResult.h"

#include "cli/TerminalText.h"

#include <QJsonDocument>
#include <cstdio>

namespace {

// It lives at file scope so any code can set it without reaching the command's CCommandResult. It
// is read only when a JSON document is printed.
QString notRecorded; // why the journal misses this run; empty when it does not

} // namespace

void CCommandResult::SetNotRecorded(const QString& reason)
{
    notRecorded = reason;
}

bool CCommandResult::WantsJson(const QStringList& arguments)
{
    // Every argument is scanned, so the flag counts wherever it stands. A trailing "--format" with
    // no value does not count, because of the i + 1 bound.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--format=json" ||
            (arguments[i] == u"--format" && i + 1 < arguments.size() && arguments[i + 1] == u"json"))
            return true;
    }
    return false;
}

void CCommandResult::Add(const QJsonObject& machine, const QString& line, bool ok)
{
    machines.append(machine);
    lines.append(line);
    if (!ok)
        ++failed;
}

int CCommandResult::Refuse(const QString& message, int code, bool say)
{
    if (say)
        TerminalText::Error(message);
    // With JSON the document goes to standard output as well, so a script that reads only standard
    // output still sees "ok": false and the reason.
    if (json)
        PrintDocument(false, message);
    return code;
}

int CCommandResult::Finish()
{
    if (json) {
        // Example: with 2 of 5 machines failed, the error is "2 of 5 machines failed" and the exit
        // status is 1. With no machine added, failed is 0, so the run counts as success.
        PrintDocument(failed == 0,
                      failed == 0
                          ? QString()
                          : QStringLiteral("%1 of %2 machines failed").arg(failed).arg(machines.size()));
    } else {
        for (const QString& line : lines)
            TerminalText::Print(stdout, line);
    }
    return failed == 0 ? kExitOk : kExitFailed;
}

void CCommandResult::PrintDocument(bool ok, const QString& error)
{
    // Starting from the extra members means the fixed keys inserted after them replace any Insert
    // made under the same key.
    QJsonObject document = extra;
    document.insert(QStringLiteral("command"), command);
    document.insert(QStringLiteral("ok"), ok);
    if (!ok)
        document.insert(QStringLiteral("error"), error);
    document.insert(QStringLiteral("machines"), machines);
    if (!notRecorded.isEmpty())
        document.insert(QStringLiteral("journal"), QJsonObject{{QStringLiteral("recorded"), false},
                                                               {QStringLiteral("error"), notRecorded}});
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
