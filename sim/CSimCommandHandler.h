#pragma once

#include <QString>
#include <QStringView>
#include <functional>

class CGXml;
class CSimFleet;
class CSimMachine;

// The command documents a machine obeys, received in a session or by broadcast on the query port:
// Identify (the machine named by MAC announces itself as if its ident button was pressed) and
// Reconfigure (new interface settings and comment, taken only with the admin password's digest).
class CSimCommandHandler
{
public:
    using LogSink = std::function<void(const QString& line)>;
    using Announcer = std::function<void(const CSimMachine& machine)>;

    explicit CSimCommandHandler(CSimFleet& fleet);

    void SetLog(LogSink sink) { log = std::move(sink); }
    void SetAnnouncer(Announcer announce) { announcer = std::move(announce); }

    // A command that came in a session with this machine; true when the machine carried it out.
    bool ApplyInSession(CSimMachine& machine, QStringView text);
    // A command that came by broadcast: carried out by the machine its MAC names. False when the
    // text is not a command document, no machine has that MAC, or the machine refused it.
    bool ApplyBroadcast(QStringView text);
    // True when the text parses as a document with root TOVI and a COMMAND child.
    static bool IsCommand(QStringView text);

private:
    bool Apply(CSimMachine& machine, const CGXml& command, const QString& origin);
    bool Reconfigure(CSimMachine& machine, const CGXml& command, QString& refusal);
    void Log(const QString& line) const;

    CSimFleet& fleet;
    LogSink log;
    Announcer announcer;
};
