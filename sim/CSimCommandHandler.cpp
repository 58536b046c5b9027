/*
 * Parses the command documents sent to simulated machines and carries out Identify or Reconfigure.
 * A session command must name its session's machine by MAC. A broadcast command has its machine
 * looked up in the fleet by MAC. Both then go through Apply, which honours the machine's
 * RefuseCommand fault and dispatches on the command name. Reconfigure checks the password digest
 * and every address before it changes any field, and a changed address makes the fleet reindex.
 * Each refusal goes to the optional log sink.
 */
#include "sim/CSimCommandHandler.h"

#include "base/CGXml.h"
#include "base/CGXmlNode.h"
#include "machines/CIpAddress.h"
#include "sim/CSimFleet.h"

namespace {

QString Text(const CGXml& document, QStringView path)
{
    const CGXmlNode* node = document.Find(path);
    // A missing element reads as an empty string, so absent and empty elements are treated alike.
    return node ? node->GetText().toString() : QString();
}

bool Parse(QStringView text, CGXml& document)
{
    QString error;
    // The text counts as a command only when it parses with root TOVI and contains a COMMAND
    // element.
    return document.ParseText(u"command", text.toString(), error, 256, u"TOVI") == XmlOk &&
           document.Find(u"COMMAND");
}

// An address text a machine can take: four numbers, none of them above 255.
bool IsAddress(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

bool IsZeroOrEmpty(const QString& text)
{
    CIpAddress address;
    // Text that does not read as an address counts the same as 0.0.0.0.
    return !address.FromText(text) || address.Value() == 0;
}

} // namespace

CSimCommandHandler::CSimCommandHandler(CSimFleet& fleet) : fleet(fleet) {}

bool CSimCommandHandler::IsCommand(QStringView text)
{
    CGXml document;
    return Parse(text, document);
}

bool CSimCommandHandler::ApplyInSession(CSimMachine& machine, QStringView text)
{
    // Log lines name the machine's address and whether the command came in a session or by
    // broadcast.
    const QString origin = machine.Address().ToText() + QStringLiteral(" session");
    CGXml command;
    if (!Parse(text, command)) {
        Log(QStringLiteral("%1: command refused: not a command document").arg(origin));
        return false;
    }
    // A MAC that does not exactly match this machine's systemId is refused, even though the
    // document parsed.
    if (Text(command, u"MAC") != machine.systemId) {
        Log(QStringLiteral("%1: command %2 refused: it names another machine")
                .arg(origin, Text(command, u"COMMAND")));
        return false;
    }
    return Apply(machine, command, origin);
}

bool CSimCommandHandler::ApplyBroadcast(QStringView text)
{
    CGXml command;
    if (!Parse(text, command))
        return false;
    const QString systemId = Text(command, u"MAC");
    // A broadcast reaches at most one machine: the one whose system id the MAC names.
    CSimMachine* machine = fleet.FindBySystemId(systemId);
    if (!machine) {
        Log(QStringLiteral("broadcast command %1 for %2: no such machine")
                .arg(Text(command, u"COMMAND"), systemId));
        return false;
    }
    return Apply(*machine, command, machine->Address().ToText() + QStringLiteral(" broadcast"));
}

bool CSimCommandHandler::Apply(CSimMachine& machine, const CGXml& command, const QString& origin)
{
    const QString name = Text(command, u"COMMAND");
    // The fault is checked before the name, so even Identify is refused on a faulted machine.
    if (machine.sessionFaults.testFlag(CSimMachine::SessionFault::RefuseCommand)) {
        Log(QStringLiteral("%1: command %2 refused (fault)").arg(origin, name));
        return false;
    }
    if (name == u"Identify") {
        Log(QStringLiteral("%1: command Identify: announcing %2").arg(origin, machine.systemId));
        // Without an announcer, Identify is only logged, and it still reports success.
        if (announcer)
            announcer(machine);
        return true;
    }
    if (name == u"Reconfigure") {
        // The address before the change is kept so that the fleet reindexes only when the
        // machine's address really changed.
        const CIpAddress before = machine.Address();
        QString refusal;
        if (!Reconfigure(machine, command, refusal)) {
            Log(QStringLiteral("%1: command Reconfigure refused: %2").arg(origin, refusal));
            return false;
        }
        if (machine.Address() != before)
            fleet.Reindex();
        Log(QStringLiteral("%1: command Reconfigure: IF1 %2 %3 %4 gateway %5, IF2 %6 %7, comment \"%8\"")
                .arg(origin, machine.dhcp[0], machine.ip[0], machine.netmask[0], machine.gateway,
                     machine.ip[1], machine.netmask[1], machine.comment));
        return true;
    }
    // The name is cut to 64 characters in the log, whatever length arrived.
    Log(QStringLiteral("%1: command \"%2\" refused: unknown command").arg(origin, name.left(64)));
    return false;
}

bool CSimCommandHandler::Reconfigure(CSimMachine& machine, const CGXml& command, QString& refusal)
{
    // An empty admin password leaves PASSWORD out; a digest of the empty text is taken too.
    const QString digest = Text(command, u"PASSWORD");
    // The digest must match the machine's password digest. When the machine has no password, a
    // missing PASSWORD element is also accepted.
    const bool passwordOk =
        digest == QLatin1String(machine.PasswordDigest()) || (machine.password.isEmpty() && digest.isEmpty());
    if (!passwordOk) {
        refusal = QStringLiteral("wrong password");
        return false;
    }
    const QString dhcp = Text(command, u"IF1 DHCP");
    const QString ip1 = Text(command, u"IF1 IP");
    const QString netmask1 = Text(command, u"IF1 NETMASK");
    const QString gateway = Text(command, u"IF1 GATEWAY");
    const QString ip2 = Text(command, u"IF2 IP");
    const QString netmask2 = Text(command, u"IF2 NETMASK");
    // Only the exact texts "DHCP" and "Static" are accepted; "dhcp" is refused.
    if (dhcp != u"DHCP" && dhcp != u"Static") {
        refusal = QStringLiteral("IF1 DHCP is neither DHCP nor Static");
        return false;
    }
    const bool useDhcp = dhcp == u"DHCP";
    if (!useDhcp && (!IsAddress(ip1) || IsZeroOrEmpty(ip1))) {
        refusal = QStringLiteral("static interface 1 without an address");
        return false;
    }
    // The other fields may be empty; any field that is not empty must read as an address.
    for (const QString* text : {&ip1, &netmask1, &gateway, &ip2, &netmask2}) {
        if (!text->isEmpty() && !IsAddress(*text)) {
            refusal = QStringLiteral("an address that does not read");
            return false;
        }
    }
    // COMMENT replaces the comment only when the element is present, so an empty COMMENT clears it
    // and a missing one keeps it.
    if (command.Find(u"COMMENT"))
        machine.comment = Text(command, u"COMMENT");
    // All checks come before this point, so a refused command leaves every field of the machine
    // unchanged.
    machine.dhcp[0] = dhcp;
    // A DHCP server hands a simulated machine the address it had when none is given.
    if (!useDhcp || !IsZeroOrEmpty(ip1))
        machine.ip[0] = ip1.trimmed();
    machine.netmask[0] = netmask1.trimmed();
    machine.gateway = gateway.trimmed();
    machine.ip[1] = ip2.trimmed();
    machine.netmask[1] = netmask2.trimmed();
    return true;
}

void CSimCommandHandler::Log(const QString& line) const
{
    // Without a sink, log lines are dropped.
    if (log)
        log(line);
}
