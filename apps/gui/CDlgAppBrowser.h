#pragma once

#include "apps/CAppKeys.h"

#include <QDialog>
#include <QString>

class CAppFolderScan;
class CAppListModel;
class CGBCGPEdit;
class CGSplitter;
class QFileSystemModel;
class QItemSelection;
class QPushButton;
class QTreeView;

// "Application Browser": a folder tree beside the list of the chosen folder's application files, for picking
// the app to install. The files are read on a worker thread and their rows appear as they are read, so a
// large folder never stalls the window. The window's rectangle and the splitter position are kept per
// program in the settings ("Korvane Ltd", the program's folder name, group "AppBrowser").
class CDlgAppBrowser : public QDialog
{
    Q_OBJECT

public:
    enum ControlId
    {
        IdCancel = 2,
        IdPath = 1015,
        IdList = 1016,
        IdOk = 1018,
        IdTree = 1118,
        IdSplitter = 1127,
    };

    static constexpr int kMinimumWidth = 1000;
    static constexpr int kMinimumHeight = 480;
    static constexpr int kSplitterStored = 250;
    static constexpr int kSplitterPosition = 400;
    static constexpr int kSplitterMinimum = 250;

    // path: the folder (or a file in it) to open at; registryName: the program's folder name ("toviconf").
    CDlgAppBrowser(const QString& path, const QString& registryName, QWidget* parent = nullptr,
                   const CAppKeys& keys = CAppKeys::Defaults());
    ~CDlgAppBrowser() override;

    // While browsing, the folder shown; after OK, the chosen file.
    const QString& Path() const { return path; }

    // Shows another folder, as a selection in the tree does.
    void SelectFolder(const QString& folder);
    bool IsScanning() const;

    CGBCGPEdit* PathField() const { return pathField; }
    QTreeView* FolderTree() const { return folderTree; }
    QTreeView* List() const { return list; }
    CAppListModel* Rows() const { return rows; }
    CGSplitter* Splitter() const { return splitter; }
    QPushButton* OkButton() const { return ok; }

    void accept() override;
    void reject() override;
    // The path typed in the path field: a folder is shown, a file shows its folder; false (and nothing
    // changes) when there is no such folder.
    bool GoToTypedPath();

signals:
    // Every file of the folder shown has its row.
    void FolderRead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void LayoutControls();
    void TreeSelectionChanged();
    void FolderSelected(const QString& folder);
    void ListSelectionChanged();
    void ListDoubleClicked();
    int SelectedRow() const;
    void RestoreState();
    void SaveState() const;

    QString path;
    QString registryName;
    QString shownFolder;
    bool followShownFolder = true; // until the operator scrolls the folder tree
    bool scrollPending = false;

    CGBCGPEdit* pathField = nullptr;
    CGSplitter* splitter = nullptr;
    QFileSystemModel* folders = nullptr;
    QTreeView* folderTree = nullptr;
    CAppListModel* rows = nullptr;
    QTreeView* list = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    CAppFolderScan* scan = nullptr;
};
