/*
 * Checks tovictl's shared session options and finds the machines they name. A command calls
 * AddOptions with its Features, then Parse, then Read with the same Features, so Read only asks
 * for options that were added. Read fills an Options, turning seconds into milliseconds and
 * refusing out-of-range ports, times and job counts with a message in error. Machines then
 * discovers when asked and gathers the machine list through SessionTargets. Fail and AskNextBatch
 * write to standard error, for any command and for a paused rollout.
 */
#include "cli/SessionCommandLine.h"

#include "cli/TerminalText.h"
#include "discovery/CDiscoveryMapList.h"
#include "machines/CMachine.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace SessionCommandLine {

namespace {

// Accepts only 1 to 65535 and leaves port untouched on failure: "0" and "70000" both read as
// numbers but fail the range, and a text that is not a number fails the read.
bool ReadPort(const QCommandLineParser& parser, const QString& option, uint16_t& port)
{
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = uint16_t(value);
    return true;
}

// seconds is written even when the read fails. The range is 0 to 3600 and takes fractions, so
// "0.5" is accepted and later becomes 500 ms.
bool ReadSeconds(const QCommandLineParser& parser, const QString& option, double& seconds)
{
    bool ok = false;
    seconds = parser.value(option).toDouble(&ok);
    return ok && seconds >= 0 && seconds <= 3600;
}

} // namespace

// Gives back code so a caller can write return Fail(...). Read also calls it only to print a
// warning and drops the code.
int Fail(const QString& message, int code)
{
    TerminalText::Error(message);
    return code;
}

// showHelp(0) prints the help and ends the process, so true is reached only when --help was not
// given.
bool Parse(QCommandLineParser& parser, const QStringList& arguments, QString& error)
{
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    return true;
}

// Options with a default (adapter 0, wait 3, timeout 30, connect-timeout 21, ports 38254 to 38256)
// always have a value for Read. --target and --password-file have none. The optional groups follow
// the same Features flags that Read checks.
void AddOptions(QCommandLineParser& parser, Features features, const QString& discoverText)
{
    parser.addOptions({
        {QStringLiteral("target"), QStringLiteral("A machine's address (repeatable)."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("discover"), discoverText},
        {QStringLiteral("adapter"), QStringLiteral("Discover on adapter N."), QStringLiteral("N"),
         QStringLiteral("0")},
        {QStringLiteral("wait"), QStringLiteral("Collect discovery replies for this many seconds."),
         QStringLiteral("SECONDS"), QStringLiteral("3")},
        {QStringLiteral("password-file"),
         QStringLiteral("Read the admin password from the first line of FILE (else TOVI_PASSWORD, else a "
                        "prompt on the terminal)."),
         QStringLiteral("FILE")},
        {QStringLiteral("timeout"), QStringLiteral("Seconds to wait for a reply."), QStringLiteral("SECONDS"),
         QStringLiteral("30")},
        {QStringLiteral("connect-timeout"), QStringLiteral("Seconds to wait for a connection."),
         QStringLiteral("SECONDS"), QStringLiteral("21")},
        {QStringLiteral("session-port"), QStringLiteral("TCP port of the machines' sessions."),
         QStringLiteral("P"), QStringLiteral("38254")},
        {QStringLiteral("query-port"), QStringLiteral("UDP port of the query and of broadcast commands."),
         QStringLiteral("P"), QStringLiteral("38255")},
        {QStringLiteral("reply-port"), QStringLiteral("UDP port of the discovery replies."),
         QStringLiteral("P"), QStringLiteral("38256")},
    });
    if (features.format)
        parser.addOption({QStringLiteral("format"), QStringLiteral("text or json."), QStringLiteral("FORMAT"),
                          QStringLiteral("text")});
    if (features.jobs)
        parser.addOption({QStringLiteral("jobs"),
                          QStringLiteral("Serve up to N machines at once, each in its own session."),
                          QStringLiteral("N"), QStringLiteral("1")});
    if (features.rollout)
        parser.addOptions({
            {QStringLiteral("batch"),
             QStringLiteral(
                 "Serve the machines in batches of N (or N% of them), each with up to --jobs at once; "
                 "a batch starts when the one before has ended."),
             QStringLiteral("N|N%")},
            {QStringLiteral("max-failures"),
             QStringLiteral(
                 "Stop the run once N (or N% of the machines) have failed; the machines not started "
                 "are skipped."),
             QStringLiteral("N|N%")},
            {QStringLiteral("pause"), QStringLiteral("Wait for Enter on the terminal between batches.")},
        });
    if (features.verify)
        parser.addOptions({
            {QStringLiteral("verify"),
             QStringLiteral("Wait until each restarted machine answers again and check what it runs: the "
                            "firmware release the file's name gives, the installed application's version, "
                            "or only that it is back (restart).")},
            {QStringLiteral("verify-wait"), QStringLiteral("--verify: how long to wait for each machine."),
             QStringLiteral("SECONDS"), QStringLiteral("180")},
        });
}

bool Read(const QCommandLineParser& parser, Features features, Options& options, QString& error)
{
    if (features.format) {
        options.format = parser.value(QStringLiteral("format"));
        if (options.format != u"text" && options.format != u"json") {
            error = QStringLiteral("--format is text or json");
            return false;
        }
    }
    if (!ReadPort(parser, QStringLiteral("session-port"), options.sessionPort) ||
        !ReadPort(parser, QStringLiteral("query-port"), options.discovery.queryPort) ||
        !ReadPort(parser, QStringLiteral("reply-port"), options.discovery.replyPort)) {
        error = QStringLiteral("ports are numbers from 1 to 65535");
        return false;
    }
    double replySeconds = 0;
    double connectSeconds = 0;
    bool ok = false;
    // Any integer is taken here, a negative one too. Discover checks it against the adapters it
    // finds.
    options.discovery.adapter = parser.value(QStringLiteral("adapter")).toInt(&ok);
    if (!ok || !ReadSeconds(parser, QStringLiteral("wait"), options.discovery.waitSeconds) ||
        !ReadSeconds(parser, QStringLiteral("timeout"), replySeconds) ||
        !ReadSeconds(parser, QStringLiteral("connect-timeout"), connectSeconds)) {
        error = QStringLiteral(
            "--adapter needs a number; --wait and the time-outs a number of seconds up to 3600");
        return false;
    }
    // --timeout 30 gives 30000 ms, and --timeout 0.5 gives 500. The 3600 s cap keeps the result at
    // 3600000, inside an int.
    options.timeouts.reply = int(replySeconds * 1000);
    options.timeouts.connect = int(connectSeconds * 1000);
    // The check period is a tenth of the reply time, held between 10 and 500 ms. A reply of 30000
    // ms gives 3000, clamped to 500. A reply of 2000 gives 200. A reply of 0 gives 10.
    options.timeouts.checkPeriod = std::clamp(options.timeouts.reply / 10, 10, 500);
    if (features.jobs) {
        options.jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
        // kMaxJobs is 64, so --jobs takes 1 to 64. The default "1" passes.
        if (!ok || options.jobs < 1 || options.jobs > kMaxJobs) {
            error = QStringLiteral("--jobs needs a number from 1 to %1").arg(kMaxJobs);
            return false;
        }
    }
    if (features.rollout) {
        // Checked only when given. Without --batch or --max-failures, the CRolloutPlan's own
        // values stay.
        if (parser.isSet(QStringLiteral("batch")) &&
            !CRolloutPlan::ReadAmount(parser.value(QStringLiteral("batch")), options.rollout.batch)) {
            error = QStringLiteral("--batch needs a number of machines from 1, or a share from 1% to 100%");
            return false;
        }
        if (parser.isSet(QStringLiteral("max-failures")) &&
            !CRolloutPlan::ReadAmount(parser.value(QStringLiteral("max-failures")),
                                      options.rollout.maxFailures)) {
            error = QStringLiteral(
                "--max-failures needs a number of machines from 1, or a share from 1% to 100%");
            return false;
        }
        options.rollout.pause = parser.isSet(QStringLiteral("pause"));
        // A pause happens between batches, so it means nothing without --batch.
        if (options.rollout.pause && !options.rollout.batch.IsSet()) {
            error = QStringLiteral("--pause needs --batch");
            return false;
        }
        // The wait is for an operator: without a terminal nobody would press Enter.
        if (options.rollout.pause && !::isatty(STDIN_FILENO)) {
            error = QStringLiteral("--pause needs a terminal on standard input");
            return false;
        }
    }
    if (features.verify) {
        options.verify = parser.isSet(QStringLiteral("verify"));
        double verifySeconds = 0;
        // --verify-wait has a default, so this check runs even without --verify. The default 180
        // gives 180000 ms, the same as the Options default.
        if (!ReadSeconds(parser, QStringLiteral("verify-wait"), verifySeconds)) {
            error = QStringLiteral("--verify-wait needs a number of seconds up to 3600");
            return false;
        }
        options.verifyWaitMs = int(verifySeconds * 1000);
    }
    options.passwordFile = parser.value(QStringLiteral("password-file"));
    // Stops at the first address that does not read, with a message naming it.
    if (!SessionTargets::ReadAddresses(parser.values(QStringLiteral("target")), options.addresses, error))
        return false;
    for (const auto& [address, times] : SessionTargets::MergeDuplicates(options.addresses))
        Fail(QStringLiteral("%1 is named %2 times: it is served once").arg(address.ToText()).arg(times));
    options.discover = parser.isSet(QStringLiteral("discover"));
    // Checked after merging. A discovery that finds nothing is reported later by Machines.
    if (options.addresses.empty() && !options.discover) {
        error = QStringLiteral("give --target ADDRESS or --discover");
        return false;
    }
    return true;
}

// fflush makes the line show before the blocking read. Everything typed up to Enter is consumed.
// End of input, such as a closed standard input, gives false.
bool AskNextBatch(int done, int batches, int failures)
{
    std::fprintf(stderr, "tovictl: batch %d of %d done, %d failed so far; press Enter for the next batch\n",
                 done, batches, failures);
    std::fflush(stderr);
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF)
            return false;
        if (c == '\n')
            return true;
    }
}

// The returned list points into found and named, which own the machines, so both must outlive the
// list.
CMachineList Machines(const Options& options, CDiscoveryMapList& found,
                      std::vector<std::unique_ptr<CMachine>>& named, QString& error)
{
    // A failed discovery returns at once with Discover's own message in error.
    if (options.discover && !SessionTargets::Discover(options.discovery, found, error))
        return {};
    // Discovered machines first (by address), then the targets no discovery found.
    const CMachineList machines =
        SessionTargets::Gather(options.addresses, options.discover ? &found : nullptr, named);
    // Every target becomes a machine, found or named, so an empty list means discovery without
    // targets found nothing.
    if (machines.isEmpty())
        error = QStringLiteral("no machine found");
    return machines;
}

} // namespace SessionCommandLine
