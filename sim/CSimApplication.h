#pragma once

#include "apps/CAppIdentity.h"

#include <QString>

class CSimMachine;

// The application files of simulated machines: the small one a machine runs when the fleet gives it
// none, and what a machine reports about a file it installs.
class CSimApplication
{
public:
    // What a machine reports about the application it runs: CONFIG, APPGUID, APPVERSION and SETUP.
    using Identity = CAppIdentity;

    // Writes a small application file for the machine: its identifier, an INFO document with its
    // application name and version, a setup of four pins named after its dataset, and an app document
    // holding those pins. Sections are packed and enciphered under the identifier when it has one.
    static bool Generate(const CSimMachine& machine, const QString& path, QString& error);

    // Reads the identity of the application file; false when it is no application (it does not open
    // as a container or has no "id" section).
    static bool ReadIdentity(const QString& path, Identity& identity);
};
