#pragma once

#include "records/gui/CBackupHistoryTable.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTreeView;

// Backup History: the stored backups of one machine, newest first. "Save As..." writes the selected one to a
// file, byte for byte; "Restore..." closes the window with that backup chosen, for the main window to install
// it on the machine; "Compare..." compares two selected backups, or one with what the machine runs now.
class CDlgBackupHistory : public QDialog
{
    Q_OBJECT

public:
    // Writes a stored backup to a file; false with the reason.
    using Exporter = std::function<bool(const CBackupRecord& record, const QString& path, QString& error)>;
    // Asks where to save; empty when cancelled.
    using SaveChooser = std::function<QString(const QString& suggestedName)>;
    // Compares the backups given, oldest first: two of them, or one against the machine now.
    using Comparer = std::function<void(const QList<CBackupRecord>& records)>;

    static constexpr int RestoreRequested = 2;

    CDlgBackupHistory(const QString& machineText, QList<CBackupRecord> records, Exporter exporter,
                      QWidget* parent = nullptr);

    void SetSaveChooser(SaveChooser value) { chooser = std::move(value); }
    // Without one the Compare button is not shown.
    void SetComparer(Comparer value);
    // The backup chosen with Restore...
    const CBackupRecord& Chosen() const { return chosen; }

    QTreeView* List() const { return list; }
    // Selects the row; with `add`, beside those selected already.
    void SelectRow(int row, bool add = false);
    void CompareSelected();
    void SaveSelected();
    void RestoreSelected();
    QString StatusText() const;

    // The file name offered by Save As: machine, time and application, safe for any folder.
    static QString SuggestedName(const CBackupRecord& record);

private:
    void UpdateButtons();
    const CBackupRecord* Selected() const; // the one selected row, else none
    QList<CBackupRecord> SelectedRecords() const;

    CBackupHistoryTable table;
    Exporter exporter;
    SaveChooser chooser;
    Comparer comparer;
    CBackupRecord chosen;
    QTreeView* list = nullptr;
    QLabel* status = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* restoreButton = nullptr;
    QPushButton* compareButton = nullptr;
};
