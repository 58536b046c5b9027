#pragma once

#include <QString>

class CMachine;
struct CConfigureSettings;

// The XML command documents a machine accepts in a session or by broadcast (root TOVI).
class CCommandDocuments
{
public:
    // COMMAND "Identify" and MAC, formatted: one element per line, CR LF, one space per level.
    static QString Identify(const CMachine& machine);
    // COMMAND "Reconfigure", PASSWORD (the admin password's MD5 digest; left out when it is empty),
    // MAC, COMMENT, IF1 (DHCP, IP, NETMASK, GATEWAY) and IF2 (IP, NETMASK), all on one line.
    static QString Reconfigure(const CMachine& machine, const CConfigureSettings& settings);
};
