/*
 * Declares the install dialog: its control ids, the pixel constants that place the option rows,
 * and accessors to each control and the model. The model member holds all state; the widget
 * pointers are set by the constructor, and the two arrays hold one label and one list per install
 * option, indexed by row.
 */
#pragma once

#include "apps/CInstallDialogModel.h"

#include <QDialog>
#include <array>
#include <optional>

class CGBCGPComboBox;
class CGBCGPEdit;
class QGroupBox;
class QLabel;
class QPushButton;

// The install dialog: target, admin password, dataset, install type and the fourteen install options. The
// rules live in CInstallDialogModel; this window shows its state and passes the operator's picks to it.
class CDlgInstallApp : public QDialog
{
    Q_OBJECT

public:
    enum ControlId
    {
        IdOk = 1,
        IdCancel = 2,
        IdPassword = 1006,
        IdTarget = 1007,
        IdPasswordLabel = 1008,
        IdAppVersion = 1020,
        IdInstallType = 1021,
        IdTargetLabel = 1022,
        IdDatasetLabel = 1024,
        IdDataset = 1034,
        IdOptionsGroup = 1120,
        IdOptionsNote = 1121,
        IdSave = 1122,
        IdDelete = 1123,
    };

    // Row geometry inside the options group: row k's top is kRowTop + k * kRowPitch, so row 2
    // starts at 64; each row is kRowHeight tall and kRowInset in from the sides.
    static constexpr int kRowPitch = 22;
    static constexpr int kRowTop = 20;
    static constexpr int kRowInset = 10;
    static constexpr int kRowHeight = 20;

    explicit CDlgInstallApp(CInstallDialogInput input, QWidget* parent = nullptr);
    ~CDlgInstallApp() override;

    // Runs the dialog modally: the choices after OK, nothing after Cancel.
    std::optional<CInstallDialogResult> Run();
    // The choices of the last OK.
    const std::optional<CInstallDialogResult>& Result() const { return result; }
    const CInstallDialogModel& Model() const { return model; }

    CGBCGPEdit* TargetField() const { return targetField; }
    CGBCGPEdit* PasswordField() const { return passwordField; }
    CGBCGPComboBox* DatasetList() const { return datasetList; }
    QLabel* DatasetLabel() const { return datasetLabel; }
    CGBCGPComboBox* TypeList() const { return typeList; }
    // k must lie in 0 to kCount - 1.
    CGBCGPComboBox* OptionList(int k) const { return optionLists[size_t(k)]; }
    QLabel* OptionLabel(int k) const { return optionLabels[size_t(k)]; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildRows();
    void LayoutRows();
    void ShowTypes();
    void ShowRows();
    void DatasetChanged(int index);
    void TypeChanged(int index);
    void RowChanged(int k);

    CInstallDialogModel model;
    // Set by accept and cleared at the start of Run.
    std::optional<CInstallDialogResult> result;
    // Raised while the dialog writes model state into its lists, so the change handlers ignore the
    // signals that this causes.
    bool updating = false;

    CGBCGPEdit* targetField = nullptr;
    CGBCGPEdit* passwordField = nullptr;
    QLabel* datasetLabel = nullptr;
    CGBCGPComboBox* datasetList = nullptr;
    CGBCGPComboBox* typeList = nullptr;
    QGroupBox* optionsGroup = nullptr;
    std::array<QLabel*, CInstallOptions::kCount> optionLabels{};
    std::array<CGBCGPComboBox*, CInstallOptions::kCount> optionLists{};
    QPushButton* saveButton = nullptr;
    QPushButton* deleteButton = nullptr;
};
