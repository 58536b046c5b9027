#pragma once

#include "machines/CMachineList.h"

#include <QString>

class CMachine;

// Start Web Interface: the address of the single selected machine's web interface. Opening it in the
// default browser is the caller's (QDesktopServices in the program, printing in tovictl).
class CWebInterfaceCommand
{
public:
    // "http://%s/" with the machine's address.
    static QString Url(const CMachine& machine);
    // The first selected machine's URL; empty when there is none.
    static QString Run(const CMachineList& selection);
};
