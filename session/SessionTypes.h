#pragma once

#include <QtGlobal>

// The kinds of work a session does for each machine. Poll only asks for the machine's description;
// every other kind logs in and then runs its job's steps.
enum class SessionOperation
{
    Poll,
    Restart,
    Firmware,
    IoFirmware,
    InstallApp,
    Backup,
    KernelLog,
    Command
};

// What the session waits for next. Idle and Connecting come before the first reply of a machine;
// Finished (the queue is empty) is a state of its own that no other step shares.
enum class SessionStep
{
    Idle,
    Connecting,
    InfoReply,
    LoginReply,
    UploadReply,
    StopReply,
    RestartReply,
    InstallReply,
    FileReply,
    CommandReply,
    Unawaited,
    Finished
};

// What a begin-upload request announces.
enum class UploadKind
{
    Update,     // "UPDATE": main firmware
    IoFirmware, // "IOFIRMWARE": the I/O processor's image
    Application // "APPLICATION"
};

// The session's time limits, in milliseconds. The runner calls CheckTimeout every checkPeriod.
struct SessionTimeouts
{
    int reply = 30000;     // no complete reply (or download piece) this long after the request: "Timeout"
    int connect = 21000;   // a connection attempt that has not completed by then fails with 10060
    int checkPeriod = 500; // how often the runner checks
};

// How a command ended, for callers that report it (tovictl's exit status); the GUI ignores it.
enum class CommandOutcome
{
    NothingToDo, // no machine selected, or the settings were unchanged
    Cancelled,   // the operator cancelled a prompt
    Broadcast,   // sent by broadcast only; nothing comes back
    Succeeded,   // every session ran to its end with no failure
    Failed       // a session ended with a failed machine or was cut short
};
