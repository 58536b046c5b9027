#pragma once

#include <QString>

class CMachine;

// The values of the Configure Machine dialog: what the operator may change of a machine's network
// settings, and the admin password that allows it. Addresses are texts "%d.%d.%d.%d".
struct CConfigureSettings
{
    QString dhcp; // "DHCP" or "Static" (from a record: its interface 1 DHCP text as it stands)
    QString ip1;
    QString ip2;
    QString netmask1;
    QString netmask2;
    QString gateway1;
    QString comment;
    QString adminPassword;

    static constexpr int kMaxComment = 256;
    static constexpr int kMaxPassword = 64;

    // The settings a record holds now; the admin password starts empty.
    static CConfigureSettings FromMachine(const CMachine& machine);
    // The dialog's OK rule: a password is given, and DHCP is on or interface 1 has a non-zero address
    // other than interface 2's. Addresses as 32-bit values, first octet most significant.
    static bool CanConfirm(bool dhcpChecked, quint32 ip1, quint32 ip2, const QString& adminPassword);
    // True when nothing differs from the record: DHCP text and comment exactly; each address only when
    // both texts are non-empty and read as the same address (a text that does not read counts as 0).
    bool SameAs(const CMachine& machine) const;
};
