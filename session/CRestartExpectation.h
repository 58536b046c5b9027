#pragma once

#include "session/CFirmwareRelease.h"

#include <QString>

// What a machine should report once it is back from the restart that ends an operation: only that it
// answers (a runtime restart, an I/O upgrade), the firmware release a file's name gives, or the application
// an install sent. A release or application that is not known is not checked.
struct CRestartExpectation
{
    enum Kind
    {
        None,        // the operation does not restart the machine
        Back,        // it answers again
        Firmware,    // it runs `firmware`
        Application, // it runs `appName` at `appVersion`
    };

    Kind kind = None;
    CFirmwareRelease firmware;
    QString appName;
    QString appVersion;

    bool Restarts() const { return kind != None; }
    // Whether there is a version to compare the machine's with.
    bool Checks() const
    {
        return (kind == Firmware && firmware.known) || (kind == Application && !appVersion.isEmpty());
    }
};
