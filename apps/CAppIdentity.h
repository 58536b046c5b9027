#pragma once

#include "apps/CAppKeys.h"

#include <QString>

// What an application file says it is, as a machine running it reports it: its name (the INFO document's
// NAME, else the app document's NAME, else the identifier), identifier ("id" section), version (INFO's
// APPVERSION, else the app document's VERSION) and dataset (the name of its first setup).
struct CAppIdentity
{
    QString name;
    QString identifier;
    QString version;
    QString dataset; // empty when the file has no setup

    // Reads the file's identity; false when it is no application (it does not open as a container or has
    // no "id" section). Fields the file does not give stay empty.
    static bool Read(const QString& path, CAppIdentity& identity,
                     const CAppKeys& keys = CAppKeys::Defaults());
};
