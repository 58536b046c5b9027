/*
 * Runs tovictl diff. It checks the options, then turns each side into a local file path: a file as
 * given, a history reference resolved into a temporary folder, or machines fetched together over
 * sessions. Both files are read with the same keys, compared under the chosen dataset and groups,
 * and printed as text or JSON. kSame, kDifferent and kTrouble are the exit status, and every
 * refusal uses kTrouble.
 */
#include "cli/DiffCommand.h"

#include "apps/CAppKeys.h"
#include "cli/AppCommand.h"
#include "cli/CCommandResult.h"
#include "cli/CFileCommandPrompt.h"
#include "cli/CParallelRunner.h"
#include "cli/CPasswordSource.h"
#include "cli/CStatusLines.h"
#include "cli/TerminalText.h"
#include "compare/CAppComparison.h"
#include "compare/CAppReading.h"
#include "compare/CCompareSource.h"
#include "compare/CDiffReport.h"
#include "compare/CRunningAppFetch.h"
#include "machines/CMachine.h"

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

// The heading has its own code, a summary has none, and each difference kind has its own code.
// Trouble breaks out to the code after the switch, which is also what any value outside the listed
// kinds gets.
const char* Colour(const CDiffReport::Line& line)
{
    if (line.role == CDiffReport::Line::Role::Heading)
        return "\x1b[1m";
    if (line.role == CDiffReport::Line::Role::Summary)
        return "";
    switch (line.kind) {
    case DiffKind::Added:
        return "\x1b[32m";
    case DiffKind::Removed:
        return "\x1b[31m";
    case DiffKind::Changed:
        return "\x1b[33m";
    case DiffKind::Same:
        return "";
    case DiffKind::Trouble:
        break;
    }
    return "\x1b[1;31m";
}

// Colour only for a terminal, and not when NO_COLOR asks for none.
bool UseColour()
{
    // qEnvironmentVariableIsEmpty is true both when NO_COLOR is unset and when it is set to
    // nothing, so only a non-empty NO_COLOR turns colour off.
    return ::isatty(STDOUT_FILENO) == 1 && qEnvironmentVariableIsEmpty("NO_COLOR");
}

void PrintText(const CAppComparison::Result& result, const QString& labelA, const QString& labelB)
{
    const bool colour = UseColour();
    QByteArray out;
    // The two labels head the output as "A: ..." and "B: ..." lines.
    for (const QString& head : {u"A: "_qs + labelA, u"B: "_qs + labelB})
        out += TerminalText::Line(head).toUtf8() + '\n';
    for (const CDiffReport::Line& line : CDiffReport::Lines(result)) {
        // Names and values come from the files: escaped like every other text tovictl prints.
        const QByteArray text = TerminalText::Line(line.text).toUtf8();
        const char* code = colour ? Colour(line) : "";
        // A line with a code is followed by the reset code, so the colour ends with its line; a
        // line without a code is plain text.
        out += *code ? QByteArray(code) + text + "\x1b[0m\n" : text + '\n';
    }
    // The whole output is built first and written in one fwrite.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
}

} // namespace

namespace DiffCommand {

int Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"What differs between two applications: INFO, sections, setups, SYSTEM and pins.\n"
        u"A and B are application files, machine:ADDRESS (the application the machine runs, fetched as a "
        u"backup over a session) or history:REF (a backup in the fleet records).\n"
        u"Exit status: 0 the same, 1 different, 2 trouble."_qs);
    parser.addHelpOption();
    parser.addPositionalArgument(u"A"_qs, u"the older application, or the reference"_qs);
    parser.addPositionalArgument(u"B"_qs, u"the newer application"_qs);
    parser.addOptions({
        {u"dataset"_qs, u"Compare the setups of this dataset only."_qs, u"NAME"_qs},
        {u"only"_qs, u"Compare only these groups: info, sections, setups, system, pins (comma-separated)."_qs,
         u"GROUPS"_qs},
        {u"format"_qs, u"text or json."_qs, u"FORMAT"_qs, u"text"_qs},
        {u"keys"_qs, u"Read the key values from this APPKEYS file."_qs, u"FILE"_qs},
        {u"password-file"_qs,
         u"machine: read the admin password from the first line of FILE (else TOVI_PASSWORD, else a prompt "
         u"on the terminal)."_qs,
         u"FILE"_qs},
        {u"session-port"_qs, u"machine: TCP port of the machines' sessions."_qs, u"P"_qs, u"38254"_qs},
        {u"timeout"_qs, u"machine: seconds to wait for a reply."_qs, u"SECONDS"_qs, u"30"_qs},
        {u"connect-timeout"_qs, u"machine: seconds to wait for a connection."_qs, u"SECONDS"_qs, u"21"_qs},
    });
    CCommandResult failure(u"diff"_qs, CCommandResult::WantsJson(arguments));
    // QCommandLineParser takes the first element as the program name, so one is put in front of
    // the arguments.
    if (!parser.parse(QStringList{u"tovictl diff"_qs} + arguments))
        return failure.Refuse(parser.errorText(), kTrouble);
    if (parser.isSet(u"help"_qs)) {
        // The parser names the program file; the command is "tovictl diff".
        QString help = parser.helpText();
        // Replaces everything before the first newline, the usage line naming the program file,
        // with the command's own usage line.
        help.replace(0, help.indexOf(u'\n'), u"Usage: tovictl diff [options] A B"_qs);
        TerminalText::PrintLines(stdout, help);
        return kSame;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return failure.Refuse(u"diff needs two applications: A B (see --help)"_qs, kTrouble);
    const QString format = parser.value(u"format"_qs);
    if (format != u"text" && format != u"json")
        return failure.Refuse(u"--format is text or json"_qs, kTrouble);

    CCompareOptions options;
    options.dataset = parser.value(u"dataset"_qs);
    if (parser.isSet(u"only"_qs)) {
        // --only starts from no groups, and each word turns its own group on.
        options.groups.fill(false);
        for (const QString& word : parser.value(u"only"_qs).split(u',', Qt::SkipEmptyParts)) {
            DiffGroup group;
            // Words are trimmed, so "info, pins" reads like "info,pins".
            if (!CAppDifference::GroupFromWord(word.trimmed(), group))
                return failure.Refuse(u"--only takes info, sections, setups, system and pins"_qs, kTrouble);
            options.groups[size_t(group)] = true;
        }
        // A value with no words, such as ",", leaves every group off and is refused.
        if (std::none_of(options.groups.begin(), options.groups.end(), [](bool b) { return b; }))
            return failure.Refuse(u"--only needs a group"_qs, kTrouble);
    }
    bool ok = false;
    const uint port = parser.value(u"session-port"_qs).toUInt(&ok);
    // The range check means the later quint16 cast keeps the value unchanged.
    if (!ok || port == 0 || port > 65535)
        return failure.Refuse(u"--session-port is a number from 1 to 65535"_qs, kTrouble);
    const double replySeconds = parser.value(u"timeout"_qs).toDouble(&ok);
    bool connectOk = false;
    const double connectSeconds = parser.value(u"connect-timeout"_qs).toDouble(&connectOk);
    // Both time-outs must lie in (0, 3600] seconds, and both must read as numbers.
    if (!ok || !connectOk || replySeconds <= 0 || replySeconds > 3600 || connectSeconds <= 0 ||
        connectSeconds > 3600)
        return failure.Refuse(u"the time-outs are a number of seconds up to 3600"_qs, kTrouble);

    CAppKeys keys;
    QString error;
    if (!AppCommand::LoadKeys(parser.value(u"keys"_qs), keys, error))
        return failure.Refuse(error, kTrouble);

    // Each side as a local file: a file as it is, a stored backup from the history, a machine's running
    // application fetched into a temporary folder (all machines in one run, so one password).
    CCompareSource sources[2];
    QString paths[2];
    QTemporaryDir fetchFolder;
    for (int i = 0; i < 2; ++i) {
        if (!CCompareSource::Parse(positional[i], sources[i], error))
            return failure.Refuse(error, kTrouble);
        // A machine side has no path yet; it is filled after the fetch below.
        if (sources[i].kind == CCompareSource::Kind::File)
            paths[i] = sources[i].text;
        else if (sources[i].kind == CCompareSource::Kind::History &&
                 !CCompareSource::ResolveHistory(sources[i].text, fetchFolder.path(), paths[i], error))
            return failure.Refuse(error, kTrouble);
    }
    std::vector<std::unique_ptr<CMachine>> records;
    CMachine* machineOf[2] = {nullptr, nullptr};
    CMachineList machines;
    for (int i = 0; i < 2; ++i) {
        if (sources[i].kind != CCompareSource::Kind::Machine)
            continue;
        // Both sides naming one address share one record and one fetch, so machine:ADDR against
        // itself fetches once and both paths come from it.
        const auto same = std::find_if(records.begin(), records.end(), [&](const auto& record) {
            return record->address == sources[i].address;
        });
        if (same != records.end()) {
            machineOf[i] = same->get();
            continue;
        }
        records.push_back(std::make_unique<CMachine>(sources[i].address, false));
        machineOf[i] = records.back().get();
        // Only new records join the list that is fetched.
        machines.append(machineOf[i]);
    }
    if (!machines.isEmpty()) {
        // The folder's validity is checked here, where the fetch needs it.
        if (!fetchFolder.isValid())
            return failure.Refuse(u"cannot make a temporary folder for the machines' applications"_qs,
                                  kTrouble);
        CPasswordSource passwords(parser.value(u"password-file"_qs));
        // The prompt answers every folder question with the temporary folder and takes the
        // password from passwords, so all machines share one password.
        CFileCommandPrompt prompt(passwords, {fetchFolder.path(), {}, {}});
        CParallelRunner runner;
        // Progress on stderr with percentages at each tenth only.
        CStatusLines progress(stderr, true);
        runner.SetPort(quint16(port));
        SessionTimeouts timeouts;
        timeouts.reply = int(replySeconds * 1000);
        timeouts.connect = int(connectSeconds * 1000);
        // The check period is a tenth of the reply time, clamped to 10..500 ms. The default 30 s
        // gives 3000, clamped to 500; a 0.05 s reply gives 5, raised to 10.
        timeouts.checkPeriod = std::clamp(timeouts.reply / 10, 10, 500);
        runner.SetTimeouts(timeouts);
        runner.SetStatusObserver([&progress](const CParallelRunner::Row& row) { progress.Show(row); });
        CRunningAppFetch fetch(prompt, runner);
        const CommandOutcome outcome = fetch.Run(machines, fetchFolder.path());
        // Cancelled means the prompt gave up, usually on the password; its own error is shown when
        // it has one.
        if (outcome == CommandOutcome::Cancelled)
            return failure.Refuse(prompt.Error().isEmpty() ? u"no password"_qs : prompt.Error(), kTrouble);
        for (int i = 0; i < 2; ++i) {
            if (!machineOf[i])
                continue;
            paths[i] = fetch.PathOf(machineOf[i]);
            // One side that could not be fetched refuses the whole diff, with that machine's last
            // status or "not run".
            if (paths[i].isEmpty()) {
                const CParallelRunner::Row* row = runner.LastRow(machineOf[i]);
                return failure.Refuse(u"%1: its application could not be fetched: %2"_qs.arg(
                                          sources[i].Label(), row ? row->status : u"not run"_qs),
                                      kTrouble);
            }
        }
    }

    // Both readings use the same keys, and ReadPair reads the two files together.
    CAppReading readings[2] = {CAppReading(keys), CAppReading(keys)};
    CAppReading::ReadPair(readings[0], paths[0], readings[1], paths[1]);
    const CAppComparison::Result result = CAppComparison::Compare(readings[0], readings[1], options);
    if (format == u"json") {
        // Like every command's document: ok, and the error when the comparison met trouble.
        QJsonObject document = CDiffReport::Json(result, sources[0].Label(), sources[1].Label());
        document.insert(u"command"_qs, u"diff"_qs);
        // ok turns false only on trouble; differing applications are still ok in the document.
        document.insert(u"ok"_qs, !result.trouble);
        if (result.trouble) {
            QStringList troubles;
            for (const CAppDifference& difference : result.differences) {
                if (difference.kind == DiffKind::Trouble)
                    troubles << CDiffReport::DifferenceText(difference);
            }
            // The trouble differences are joined with "; ", or a general message is used when
            // trouble has none of its own.
            document.insert(u"error"_qs, troubles.isEmpty() ? u"the applications could not be compared"_qs
                                                            : troubles.join(u"; "_qs));
        }
        const QByteArray out = QJsonDocument(document).toJson(QJsonDocument::Indented);
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    } else {
        PrintText(result, sources[0].Label(), sources[1].Label());
    }
    // Trouble comes first, so a comparison with trouble exits 2 even when everything else matched.
    return result.trouble ? kTrouble : result.Same() ? kSame : kDifferent;
}

} // namespace DiffCommand
