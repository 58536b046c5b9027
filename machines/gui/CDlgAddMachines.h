#pragma once

#include "machines/CAddMachinesSet.h"

#include <QDialog>

class CGBCGPEdit;
class CIpAddressEdit;
class QListWidget;
class QPushButton;

// The Add Machines dialog: edits a working set of addresses (single addresses and ranges) and hands it
// back. Applying it to the user list on OK (SyncKept, RebuildRows, SaveFile, Refresh, SaveFile) is the
// caller's work. Controls carry their numbers in the "controlId" property.
class CDlgAddMachines : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int
    {
        IdOk = 1,
        IdCancel = 2,
        IdSingleAddress = 1066,
        IdRangeFirst = 1067,
        IdList = 1111,
        IdAddSingle = 1112,
        IdAddRange = 1113,
        IdRangeEnd = 1114,
        IdRemoveSelected = 1115,
    };
    static constexpr int kRangeEndLimit = 64;

    explicit CDlgAddMachines(const CListIpAddresses& addresses, QWidget* parent = nullptr);

    // The working set as the dialog left it (after OK: what to apply).
    const CListIpAddresses& Addresses() const { return set.Addresses(); }
    const CAddMachinesSet& WorkingSet() const { return set; }

    CIpAddressEdit* SingleAddressField() const { return singleAddress; }
    CIpAddressEdit* RangeFirstField() const { return rangeFirst; }
    CGBCGPEdit* RangeEndEdit() const { return rangeEnd; }
    QListWidget* AddressList() const { return list; }
    QPushButton* AddSingleButton() const { return addSingle; }
    QPushButton* AddRangeButton() const { return addRange; }
    QPushButton* RemoveSelectedButton() const { return removeSelected; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* CancelButton() const { return cancel; }

    // The button actions, also callable as commands.
    void AddSingleAddress();
    void AddAddressRange();
    void RemoveSelectedAddresses();

    // OK and Enter first add what is typed in the address and range fields, as "->" would.
    void accept() override;

private:
    void FillList();

    CAddMachinesSet set;
    CIpAddressEdit* singleAddress = nullptr;
    CIpAddressEdit* rangeFirst = nullptr;
    CGBCGPEdit* rangeEnd = nullptr;
    QListWidget* list = nullptr;
    QPushButton* addSingle = nullptr;
    QPushButton* addRange = nullptr;
    QPushButton* removeSelected = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};
