#pragma once

#include "records/CJournalTableModel.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

class CGBCGPHeaderCtrl;
class COperatorPrompt;
class QLabel;
class QPushButton;
class QTreeView;

// "Operations Journal": the journal as a table, newest first, a filter field under every column, a line
// saying how many records match (and when only the newest are shown), Refresh, and Export CSV... of every
// record that passes the filters. A store that cannot be opened is said in the window, which stays usable.
class CDlgOperationsJournal : public QDialog
{
    Q_OBJECT

public:
    // Where Export CSV... writes; an empty path cancels. Tests give their own.
    using SaveFileChooser = std::function<QString(const QString& suggested)>;
    static constexpr int kFilterDelayMs = 300;

    CDlgOperationsJournal(const CRecordsConfig& config, COperatorPrompt& prompt, QWidget* parent = nullptr);
    ~CDlgOperationsJournal() override;

    // Reads the store again with the current filters, off the window's thread; the summary says when it
    // is done.
    void Refresh();
    void ExportCsv();
    // Shows the report kept with the selected record (an install's) in a window of its own.
    void ShowReport();
    void SetSaveFileChooser(SaveFileChooser chooser) { chooseFile = std::move(chooser); }

    CJournalTableModel& Model() { return model; }
    QTreeView* Table() const { return table; }
    CGBCGPHeaderCtrl* Header() const { return header; }
    QLabel* Summary() const { return summary; }
    QPushButton* ExportButton() const { return exportButton; }
    QPushButton* ReportButton() const { return reportButton; }
    // The last report window opened (tests look at it).
    QDialog* ReportWindow() const { return reportWindow; }

private:
    void FilterChanged(int column, const QString& text);
    void ShowReloaded(bool ok, const QString& error);

    CJournalTableModel model;
    COperatorPrompt& prompt;
    QTreeView* table = nullptr;
    CGBCGPHeaderCtrl* header = nullptr;
    QLabel* summary = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* reportButton = nullptr;
    QPointer<QDialog> reportWindow;
    QTimer filterDelay;
    SaveFileChooser chooseFile;
};
