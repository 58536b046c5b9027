/*
 * Builds a machine's web-interface URL from its address text.
 */
#include "session/CWebInterfaceCommand.h"

#include "machines/CMachine.h"

QString CWebInterfaceCommand::Url(const CMachine& machine)
{
    return QStringLiteral("http://%1/").arg(machine.address.ToText());
}

QString CWebInterfaceCommand::Run(const CMachineList& selection)
{
    // A null first entry gives an empty string, like an empty selection.
    return selection.isEmpty() || !selection.first() ? QString() : Url(*selection.first());
}
