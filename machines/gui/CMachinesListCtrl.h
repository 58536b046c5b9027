#pragma once

#include "discovery/CDiscoveryList.h"
#include "machines/CMachineMap.h"
#include "machines/gui/CConsoleListCtrl.h"
#include "machines/gui/CMachineConflicts.h"

#include <QList>
#include <QPair>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class CBaseline;
class CBroadcastSender;
class CLogSink;
class CMachineList;
class CMachineListSaver;
class QMimeData;
class COperatorPrompt;

// A list of machines: one row per record of its map that passes the filters, ten columns (and Compliance
// while a baseline is set), a text colour per row telling how fresh the record is, address conflict marks,
// the ident blink, the local list's refresh, and the user list's file, imports, dropped files and rows
// dragged in from the local list.
//
// The main window has two: the local list (machines that answered the discovery query; not kept, no
// file, rows can be dragged out, partner = the user list) and the user list (kept machines, filed in
// machines.xml, accepts dropped files).
//
// Rows point to records of the list's own map. The map's removal hook deletes a record's row before the
// record goes, so no row ever points at a freed record.
//
// Conflict marks are kept per row in a CMachineConflicts index (rows hashed by address), updated when
// rows are written or removed here or in the partner, so a reply costs O(1) however long the lists are.
class CMachinesListCtrl : public CConsoleListCtrl, public CDiscoveryList
{
    Q_OBJECT

public:
    enum Column : int
    {
        ColAddress = 0,
        ColDeviceId,
        ColApplicationName,
        ColApplicationVersion,
        ColDataSet,
        ColFirmware,
        ColIoFirmware,
        ColSystemId,
        ColEthPort,
        ColComment,
        ColCompliance, // shown while a baseline is set
        kColumnCount
    };

    static constexpr QRgb kRed = 0xff0000;    // blinking (ident button pressed)
    static constexpr QRgb kOrange = 0xff8000; // address conflict
    static constexpr QRgb kBlack = 0x000000;  // answered since the last refresh
    static constexpr QRgb kGrey = 0x808080;   // new, or waiting for an answer
    // The Device ID cell of a machine known by its address alone, until it answers.
    static constexpr QStringView kNotSeenYet = u"not seen yet";
    // Machine rows dragged between lists; the data is the source list's process and address, and the
    // drop reads the source list's selection.
    static constexpr const char* kRowsMimeType = "application/x-toviconf-machine-rows";

    // Sends the discovery query text, logging to the log when one is given. Tests give a fake.
    using BroadcastFunction = std::function<int(QStringView text, CLogSink* log)>;

    explicit CMachinesListCtrl(QWidget* parent = nullptr);
    ~CMachinesListCtrl() override;

    // The setup of a new list. The eleven columns exist from construction; this applies the saved
    // widths (of the first min(count, 11) columns, each only when greater than 0), loads the list file when a
    // path is given (a missing or bad file leaves the list empty, silently; no rows are made), keeps the
    // three folders and, with acceptFiles, accepts files dropped from the desktop. Call once.
    void Create(const QString& machinesFile, const QString& appFolder, const QString& firmwareFolder,
                const QString& ioFolder, bool acceptFiles, const QList<int>& columnWidths = {});

    // Wiring done by the main window.
    // With an owner, F5 emits refreshRequested (the owner refreshes the local list); without one, F5
    // refreshes this list.
    void SetRefreshOwner(bool on) { refreshOwner = on; }
    // The local list's partner is the user list; conflicts are marked across the two.
    void SetPartner(CMachinesListCtrl* partner);
    CMachinesListCtrl* Partner() const { return partner; }
    void SetPrompt(COperatorPrompt* prompt) { this->prompt = prompt; }
    // Rows can be dragged out of the list (the local list).
    void SetDragSource(bool on);
    bool IsDragSource() const { return dragSource; }
    void SetBroadcast(BroadcastFunction function) { broadcast = std::move(function); }
    // Refresh broadcasts with this sender (none: the default sender on every interface).
    void SetBroadcastSender(CBroadcastSender* sender);

    bool AcceptsFiles() const { return acceptsFiles; }
    const QString& MachinesFile() const { return machinesFile; }
    const QString& AppFolder() const { return appFolder; }
    const QString& FirmwareFolder() const { return firmwareFolder; }
    const QString& IoFolder() const { return ioFolder; }
    void SetAppFolder(const QString& folder) { appFolder = folder; }
    void SetFirmwareFolder(const QString& folder) { firmwareFolder = folder; }
    void SetIoFolder(const QString& folder) { ioFolder = folder; }
    bool BlinkPhase() const { return blinkPhase; }

    // CDiscoveryList
    CMachineMap& Machines() override { return machines; }
    // Updates the record's row, or inserts one at the top when the record has none and passes the
    // filters; then, in a list that does not accept files, marks conflicts; then, when the record is
    // kept, saves the list's file.
    void ShowRecord(CMachine* record) override;
    // Saves the list's file at the end of the current event-loop turn (saves of one turn are coalesced);
    // nothing for a list without a file.
    void SaveFile() override;
    const CMachineMap& Machines() const { return machines; }

    // Writes the file now. True when written or when the list has no file.
    bool SaveFileNow();

    // The cell text of a record in a column. Shown with every ampersand doubled (the row drawing reads a
    // single one as a mnemonic), so an ampersand shows once.
    static QString CellText(const CMachine& record, int column);
    // The colour UpdateRow gives: orange in conflict, else black when answered, else grey.
    static QRgb NormalColour(const CMachine& record);
    // The colour the ageing tick gives: red while the ident countdown runs and the blink phase is on.
    static QRgb TickColour(const CMachine& record, bool blinkPhase);

    // The Compliance column: what the baseline says of each row's machine. Shown while a baseline is set
    // (the caller keeps it alive), hidden without one.
    void SetBaseline(const CBaseline* value);
    const CBaseline* Baseline() const { return baseline; }
    // Rewrites the Compliance column of every row (after the baseline changed).
    void RefreshCompliance();
    // The rows whose machine differs from its rule, in row order.
    QList<int> NonCompliantRows() const;
    // The cell text of a row: CellText, and the Compliance column.
    QString RowCellText(const CMachine& record, int column) const;

    // Writes the cell texts, the row's record and its colour.
    void UpdateRow(int row, CMachine* record);
    // Rewrites the record's row, when it has one (after the caller changed the record).
    void UpdateRecordRow(CMachine* record);

    // Brings the conflict flags of this list's and the partner's rows in line with the rows' addresses
    // and system IDs, rewriting the rows whose flag changed.
    void CheckConflicts();
    // The one-second tick of the local list: counts every ident blink down and recolours the rows whose
    // colour changed.
    void AgeTick();
    // The local list's refresh: drops the records that are not kept, marks the rest waiting with their
    // conflicts cleared (the partner's too) and broadcasts the discovery query.
    void Refresh(CLogSink* log);
    // Removes every row whose record is not kept, with the record.
    void RemoveUnkept();
    // Adds rows for the records that pass the filters and have none (in a list that keeps a file, only
    // the kept ones); drops rows whose record the map no longer holds.
    void RebuildRows();
    // Whether the filters hide the record: every filtered column's cell text must contain its filter text
    // (case-sensitive) for the record to show; nothing is hidden while the filter bar is off.
    bool IsFilteredOut(const CMachine& record) const;

    // Appends the record of every selected row, in row order.
    void GetSelectedMachines(CMachineList& list) const;
    // The selected rows that have a record, in row order, each with its IP Address cell read as the
    // address (what Export writes as KEY).
    QList<QPair<CIpAddress, const CMachine*>> SelectedRowsWithKeys() const;

    // The main window's "Filters" command.
    bool IsFilterBarShown() const { return IsFilterBarOn(); }
    void SetFilterBarShown(bool on)
    {
        if (on != IsFilterBarOn())
            ShowFilterBar();
    }
    // "Remove": the selected rows' records leave the map, then the file is saved.
    void RemoveSelected();

    // Reads a machine-list file into the list: records under addresses the list does not hold yet are
    // added (kept), the others are counted as skipped; the counts are added to. Errors go to the prompt.
    // Then the rows are rebuilt and the file saved. True when a record was added.
    bool ImportFile(const QString& path, int& imported, int& skipped);
    // Files dropped on the list: ImportFile of each in order with the counts adding up (errors of single
    // files go to the prompt as they happen), then filesImported with the totals. The list shows no
    // summary: the receiver of filesImported marks the records whose machines have answered and then shows
    // "Imported %d machines. %d skipped" (CMachineListFile::ImportSummary) with the totals.
    void ImportFiles(const QStringList& paths);
    // Machine rows dropped on this list: copies of the source list's selected records whose system ID and
    // port this list does not hold yet are added as kept records under the source rows' addresses and
    // shown (which saves the file). Nothing when the source is this list. Returns the number added.
    int DropRowsFrom(const CMachinesListCtrl& source);

    // The drag image: one row, or several.
    static QPixmap DragPixmap(bool severalRows);
    // What a drag of this list's rows carries (the drop reads the list's selection).
    QMimeData* NewRowsMimeData() const;

signals:
    // F5 in a list that has an owner: the owner refreshes the local list.
    void refreshRequested();
    // A row was double-clicked: the owner polls the selected machines of this list.
    void pollRequested(CMachinesListCtrl* list);
    // Files were dropped on the list and imported (totals over all files); the receiver shows the summary.
    void filesImported(int imported, int skipped);

protected:
    void OnFiltersChanged() override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool CanTakeDrop(const QMimeData* mime, QObject* source) const;
    QStringList DroppedFiles(const QMimeData* mime) const;
    void RowsAboutToGo(int first, int last);
    void AllRowsAboutToGo();
    void NoteRowShown(CMachine& record);
    void AddWatcher(CMachinesListCtrl* list);
    void RemoveWatcher(CMachinesListCtrl* list);
    void PartnerGone();
    COperatorPrompt& Prompt() const;

    CMachineMap machines;
    std::unique_ptr<CMachineListSaver> saver; // after the map it saves
    CMachineConflicts conflicts;
    bool blinkPhase = false;
    QString machinesFile;
    bool dragSource = false;
    bool refreshOwner = false;
    CMachinesListCtrl* partner = nullptr;
    std::vector<CMachinesListCtrl*> watchers; // lists whose partner this list is
    bool acceptsFiles = false;
    bool sortPending = false; // a sort of the rows shown since is due
    QString appFolder;
    QString firmwareFolder;
    QString ioFolder;
    COperatorPrompt* prompt = nullptr;
    BroadcastFunction broadcast;
    const CBaseline* baseline = nullptr;
};
