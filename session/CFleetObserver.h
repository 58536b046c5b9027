#pragma once

#include <QString>

class CMachine;
class CSocketTovi;

// Told of every machine a CFleetRunner serves, from the event loop: the fleet records' journal listens
// here, so that every operation of the window and of tovictl is seen. Calls never change the run.
class CFleetObserver
{
public:
    struct End
    {
        QString status; // the row's final text
        bool failed = false;
        bool cancelled = false; // the run was cancelled while the machine was served
        QString outputPath;     // the file the session received, if any
        QString report;         // the machine's report (an install's), ended with its outcome; empty: none
    };

    virtual ~CFleetObserver() = default;
    // The machine's session is set up (operation, source file) and about to connect.
    virtual void MachineStarted(const CMachine& machine, const CSocketTovi& session) = 0;
    // The machine's session has received a whole file, now at session.OutputPath(), before its job goes
    // on; a job may remove the file once it ends.
    virtual void MachineReceived(const CMachine& /*machine*/, const CSocketTovi& /*session*/) {}
    // The machine's session and restart proof are done.
    virtual void MachineEnded(const CMachine& machine, const End& end) = 0;
    // The machine was not started: the skip check left it out, or the run stopped first.
    virtual void MachineSkipped(const CMachine& machine, const QString& status) = 0;
};
