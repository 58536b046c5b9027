#pragma once

#include "session/gui/CDlgTextEntry.h"

#include <memory>

class CMachine;
class CMachineList;

// The Remote System dialog of the commands that may run on several machines: the target shows the
// machines ("<multiple>" for more than one, fixed), or with none selected lets the operator type an
// address, which on OK becomes a record of its own for this run, appended to the command's list.
class CDlgRemoteMachine : public CDlgTextEntry
{
    Q_OBJECT

public:
    CDlgRemoteMachine(const QString& title, const QString& label, int maxLength, CMachineList& machines,
                      QWidget* parent = nullptr);
    ~CDlgRemoteMachine() override;

    // The record made from a typed address, owned by the dialog until taken; the list points to it.
    CMachine* TypedMachine() const { return typedMachine.get(); }
    std::unique_ptr<CMachine> TakeTypedMachine() { return std::move(typedMachine); }

    void accept() override;

private:
    CMachineList& machines;
    std::unique_ptr<CMachine> typedMachine;
};
