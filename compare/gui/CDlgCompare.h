#pragma once

#include "apps/CAppKeys.h"
#include "compare/CAppComparison.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>

class CCompareJob;
class CCompareTreeModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// "Compare": the differences between two applications as a tree (CCompareTreeModel), with "Only
// differences", a filter by pin name and "Export as Text...". The two files are read and compared on a
// worker thread; closing the window stops that at once.
class CDlgCompare : public QDialog
{
    Q_OBJECT

public:
    // How the export asks for its file: the path chosen, or empty when cancelled.
    using AskExportPath = std::function<QString(QWidget* parent)>;

    // labelA, labelB: what the two sides are ("press-05 now", "backup #12, 2026-12-14 09:30", a file's name).
    CDlgCompare(const QString& labelA, const QString& labelB, QWidget* parent = nullptr);
    ~CDlgCompare() override;

    // Reads and compares the two files on a worker thread; the tree fills when it is done.
    void Start(const QString& pathA, const QString& pathB, const CAppKeys& keys);
    // Shows a finished comparison.
    void ShowResult(std::shared_ptr<const CAppComparison::Result> result);
    bool IsComparing() const;

    // Writes the tree as shown to the file; false with a message box when it cannot be written.
    bool ExportTo(const QString& path);
    void SetAskExportPath(AskExportPath ask) { askExportPath = std::move(ask); }

    CCompareTreeModel* Model() const { return model; }
    QTreeView* Tree() const { return tree; }
    QCheckBox* OnlyDifferencesBox() const { return onlyDifferences; }
    QLineEdit* PinFilterField() const { return pinFilter; }
    QLabel* SummaryLabel() const { return summary; }
    const QString& LabelA() const { return nameA; }
    const QString& LabelB() const { return nameB; }

signals:
    // The comparison is shown (for tests and callers that wait for it).
    void Shown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Export();
    void ExpandGroups();

    CCompareJob* job;
    CCompareTreeModel* model;
    QTreeView* tree;
    QCheckBox* onlyDifferences;
    QLineEdit* pinFilter;
    QLabel* summary;
    QPushButton* exportButton;
    QString nameA, nameB;
    AskExportPath askExportPath;
};
