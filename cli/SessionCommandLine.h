#pragma once

#include "cli/SessionTargets.h"
#include "machines/CIpAddress.h"
#include "machines/CMachineList.h"
#include "session/CRolloutPlan.h"
#include "session/SessionTypes.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class CDiscoveryMapList;
class CMachine;
class QCommandLineParser;

// The options every tovictl session command shares: the machines (--target, --discover and the discovery's
// adapter, wait and ports), the password file, the time-outs and the session port; --format and --jobs for
// the commands that take them.
namespace SessionCommandLine {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kMaxJobs = 64;

// Prints "tovictl: message" on standard error and gives the exit status.
int Fail(const QString& message, int code = kExitUsage);

// Reads the arguments; false with the parser's message for one that does not read. --help prints the help
// and ends the program.
bool Parse(QCommandLineParser& parser, const QStringList& arguments, QString& error);

struct Features
{
    bool format = false;  // --format text|json
    bool jobs = false;    // --jobs N
    bool rollout = false; // --batch, --max-failures, --pause
    bool verify = false;  // --verify, --verify-wait
};

// discoverText: what --discover does for this command.
void AddOptions(QCommandLineParser& parser, Features features, const QString& discoverText);

struct Options
{
    SessionTargets::Discovery discovery;
    uint16_t sessionPort = 0;
    SessionTimeouts timeouts;
    QString format = QStringLiteral("text");
    int jobs = 1;
    QString passwordFile;
    std::vector<CIpAddress> addresses;
    bool discover = false;
    CRolloutPlan rollout;
    bool verify = false;
    int verifyWaitMs = 180000;
};

// Reads the shared options; false with a message for any that does not read, or when no machine is named.
// A target named more than once is served once, and said so once on standard error.
bool Read(const QCommandLineParser& parser, Features features, Options& options, QString& error);

// Between two batches of a paused rollout: says how far the run is on standard error and waits for Enter on
// the terminal; false when standard input ends instead.
bool AskNextBatch(int done, int batches, int failures);

// The machines to serve (see SessionTargets::Gather), discovering first when asked. None, with a message,
// when the discovery fails or finds nothing.
CMachineList Machines(const Options& options, CDiscoveryMapList& found,
                      std::vector<std::unique_ptr<CMachine>>& named, QString& error);

} // namespace SessionCommandLine
