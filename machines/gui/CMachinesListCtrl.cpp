#include "machines/gui/CMachinesListCtrl.h"

#include "machines/CMachineColumns.h"

#include "machines/CBaseline.h"

#include "discovery/BroadcastText.h"
#include "discovery/DiscoveryProtocol.h"
#include "machines/CMachineList.h"
#include "machines/CMachineListFile.h"
#include "machines/CMachineListSaver.h"
#include "platform/COperatorPrompt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcMachineView, "toviconf.machines.view", QtWarningMsg)

struct ColumnLayout
{
    int width;
    Qt::Alignment alignment;
};

constexpr ColumnLayout kColumns[CMachinesListCtrl::kColumnCount] = {
    {120, Qt::AlignLeft},   {120, Qt::AlignLeft}, {180, Qt::AlignLeft}, {120, Qt::AlignLeft},
    {70, Qt::AlignLeft},    {120, Qt::AlignLeft}, {120, Qt::AlignLeft}, {120, Qt::AlignLeft},
    {80, Qt::AlignHCenter}, {120, Qt::AlignLeft}, {330, Qt::AlignLeft},
};

// Without a prompt (tests that do not care, or a list not wired yet) messages go to the diagnostics.
class DiagnosticPrompt : public COperatorPrompt
{
public:
    void ShowMessage(const QString& text, Icon) override { qCWarning(lcMachineView) << text; }
    bool Confirm(const QString& text) override
    {
        qCWarning(lcMachineView) << text;
        return false;
    }
};

QString DoubleAmpersands(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

QByteArray RowsPayload(const CMachinesListCtrl* source)
{
    return QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
           QByteArray::number(quintptr(source), 16);
}

// The lists alive in this process, so that a drop whose event does not name its source (a drag from
// another window system client, a synthesized event) is matched to a list only when that list exists.
QSet<const CMachinesListCtrl*>& LiveLists()
{
    static QSet<const CMachinesListCtrl*> lists;
    return lists;
}

const CMachinesListCtrl* RowsSource(const QMimeData* mime, QObject* eventSource)
{
    if (const auto* list = qobject_cast<const CMachinesListCtrl*>(eventSource))
        return list;
    const QByteArray payload = mime->data(QString::fromLatin1(CMachinesListCtrl::kRowsMimeType));
    for (const CMachinesListCtrl* list : LiveLists()) {
        if (RowsPayload(list) == payload)
            return list;
    }
    return nullptr;
}

} // namespace

CMachinesListCtrl::CMachinesListCtrl(QWidget* parent) : CConsoleListCtrl(parent)
{
    const QStringList titles = CMachineColumns::Titles() << QStringLiteral("Compliance");
    for (int column = 0; column < kColumnCount; ++column) {
        const ColumnLayout& layout = kColumns[column];
        InsertColumn(column, titles[column], layout.width, layout.alignment);
    }
    setColumnHidden(ColCompliance, true);
    SetCompareCallback([this](void* a, void* b, int column) {
        const CMachine& first = *static_cast<CMachine*>(a);
        const CMachine& second = *static_cast<CMachine*>(b);
        if (column == ColCompliance)
            return RowCellText(first, column).compare(RowCellText(second, column));
        return CMachine::Compare(first, second, column);
    });
    // A record's row goes before the record does.
    machines.SetRemoveHook([this](CMachine& record) {
        const int row = FindItem(&record);
        if (row >= 0)
            DeleteItem(row);
    });
    // Every way a row can go (here or in the base list) reaches the conflict index.
    connect(Model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { RowsAboutToGo(first, last); });
    connect(Model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { AllRowsAboutToGo(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit pollRequested(this);
    });
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    broadcast = [](QStringView text, CLogSink* log) { return BroadcastText(text, log, nullptr); };
    LiveLists().insert(this);
}

CMachinesListCtrl::~CMachinesListCtrl()
{
    LiveLists().remove(this);
    SetPartner(nullptr);
    for (CMachinesListCtrl* watcher : std::vector<CMachinesListCtrl*>(watchers))
        watcher->PartnerGone();
    watchers.clear();
    // No row may outlive the records; the model itself outlives this object's members, so it is
    // disconnected from them.
    DeleteAllItems();
    disconnect(Model(), nullptr, this, nullptr);
    machines.SetRemoveHook({});
}

void CMachinesListCtrl::Create(const QString& machinesFile, const QString& appFolder,
                               const QString& firmwareFolder, const QString& ioFolder, bool acceptFiles,
                               const QList<int>& columnWidths)
{
    const int count = std::min(int(columnWidths.size()), int(kColumnCount));
    for (int column = 0; column < count; ++column) {
        if (columnWidths[column] > 0)
            SetColumnWidth(column, columnWidths[column]);
    }
    if (!machinesFile.isEmpty()) {
        this->machinesFile = machinesFile;
        // A missing or bad file: the list starts empty (a bad one is copied aside before the next save).
        CMachineListFile::LoadUserList(machinesFile, machines);
        saver = std::make_unique<CMachineListSaver>(machinesFile, machines);
    }
    this->appFolder = appFolder;
    this->firmwareFolder = firmwareFolder;
    this->ioFolder = ioFolder;
    acceptsFiles = acceptFiles;
}

void CMachinesListCtrl::SetPartner(CMachinesListCtrl* list)
{
    if (list == this)
        list = nullptr;
    if (partner == list)
        return;
    if (partner)
        partner->RemoveWatcher(this);
    conflicts.SideCleared(CMachineConflicts::Partner);
    partner = list;
    if (!partner)
        return;
    partner->AddWatcher(this);
    for (int row = 0; row < partner->RowCount(); ++row) {
        if (CMachine* record = partner->RecordAt<CMachine>(row))
            conflicts.RowShown(CMachineConflicts::Partner, *record);
    }
}

void CMachinesListCtrl::AddWatcher(CMachinesListCtrl* list)
{
    watchers.push_back(list);
}

void CMachinesListCtrl::RemoveWatcher(CMachinesListCtrl* list)
{
    watchers.erase(std::remove(watchers.begin(), watchers.end(), list), watchers.end());
}

void CMachinesListCtrl::PartnerGone()
{
    conflicts.SideCleared(CMachineConflicts::Partner);
    partner = nullptr;
}

void CMachinesListCtrl::SetDragSource(bool on)
{
    dragSource = on;
    Model()->SetRowsDraggable(on);
    setDragEnabled(on);
}

void CMachinesListCtrl::SetBroadcastSender(CBroadcastSender* sender)
{
    broadcast = [sender](QStringView text, CLogSink* log) { return BroadcastText(text, log, sender); };
}

COperatorPrompt& CMachinesListCtrl::Prompt() const
{
    static DiagnosticPrompt diagnostics;
    return prompt ? *prompt : diagnostics;
}

QString CMachinesListCtrl::CellText(const CMachine& record, int column)
{
    // A machine added by its address alone says so until it answers, instead of showing empty cells.
    if (column == ColDeviceId && record.hostName.isEmpty() && record.systemId.isEmpty() &&
        record.answerState != CMachine::AnswerAnswered)
        return kNotSeenYet.toString();
    return CMachineColumns::CellText(record, column);
}

QString CMachinesListCtrl::RowCellText(const CMachine& record, int column) const
{
    if (column == ColCompliance)
        return baseline ? baseline->Check(record).Text() : QString();
    return CellText(record, column);
}

void CMachinesListCtrl::SetBaseline(const CBaseline* value)
{
    baseline = value;
    setColumnHidden(ColCompliance, !baseline);
    RefreshCompliance();
    // Filters and the sort order of the column follow the new texts.
    if (IsFilterBarOn() && !Filters().Filter(ColCompliance).isEmpty())
        OnFiltersChanged();
    else if (SortColumn() == ColCompliance)
        SortAgain();
}

void CMachinesListCtrl::RefreshCompliance()
{
    Model()->SetColumnTexts(ColCompliance, [this](int row) {
        const CMachine* record = RecordAt<CMachine>(row);
        return record ? DoubleAmpersands(RowCellText(*record, ColCompliance)) : QString();
    });
}

QList<int> CMachinesListCtrl::NonCompliantRows() const
{
    QList<int> rows;
    if (!baseline)
        return rows;
    for (int row = 0; row < RowCount(); ++row) {
        const CMachine* record = RecordAt<CMachine>(row);
        if (record && baseline->Check(*record).Differs())
            rows.append(row);
    }
    return rows;
}

QRgb CMachinesListCtrl::NormalColour(const CMachine& record)
{
    if (record.conflict)
        return kOrange;
    if (record.answerState == CMachine::AnswerAnswered)
        return kBlack;
    return kGrey;
}

QRgb CMachinesListCtrl::TickColour(const CMachine& record, bool phase)
{
    return record.identCountdown > 0 && phase ? kRed : NormalColour(record);
}

void CMachinesListCtrl::ShowRecord(CMachine* record)
{
    if (!record)
        return;
    // The caller may have refilled the record (a poll reads a fresh machine element into it).
    machines.Reindex(*record);
    int row = FindItem(record);
    if (row < 0 && !IsFilteredOut(*record))
        row = InsertEmptyRow();
    if (row >= 0)
        UpdateRow(row, record);
    // A sorted list stays sorted: the rows shown meanwhile are put in order once control is back in the
    // event loop, one sort for a burst of answers.
    if (row >= 0 && SortColumn() >= 0 && !sortPending) {
        sortPending = true;
        QTimer::singleShot(0, this, [this] {
            sortPending = false;
            SortAgain();
        });
    }
    if (!acceptsFiles)
        CheckConflicts();
    if (record->kept)
        SaveFile();
}

void CMachinesListCtrl::SaveFile()
{
    if (saver)
        saver->RequestSave();
}

bool CMachinesListCtrl::SaveFileNow()
{
    return saver ? saver->SaveNow() : true;
}

void CMachinesListCtrl::UpdateRow(int row, CMachine* record)
{
    if (row < 0 || row >= RowCount() || !record)
        return;
    QStringList texts;
    texts.reserve(kColumnCount);
    for (int column = 0; column < kColumnCount; ++column)
        texts.append(DoubleAmpersands(RowCellText(*record, column)));
    SetItemData(row, record);
    Model()->SetTexts(row, texts);
    SetRowColour(row, NormalColour(*record));
    NoteRowShown(*record);
}

void CMachinesListCtrl::UpdateRecordRow(CMachine* record)
{
    const int row = FindItem(record);
    if (row >= 0)
        UpdateRow(row, record);
}

void CMachinesListCtrl::NoteRowShown(CMachine& record)
{
    conflicts.RowShown(CMachineConflicts::Own, record);
    for (CMachinesListCtrl* watcher : watchers)
        watcher->conflicts.RowShown(CMachineConflicts::Partner, record);
}

void CMachinesListCtrl::RowsAboutToGo(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const CMachine* record = RecordAt<CMachine>(row);
        if (!record)
            continue;
        conflicts.RowRemoved(*record);
        for (CMachinesListCtrl* watcher : watchers)
            watcher->conflicts.RowRemoved(*record);
    }
}

void CMachinesListCtrl::AllRowsAboutToGo()
{
    conflicts.SideCleared(CMachineConflicts::Own);
    for (CMachinesListCtrl* watcher : watchers)
        watcher->conflicts.SideCleared(CMachineConflicts::Partner);
}

void CMachinesListCtrl::CheckConflicts()
{
    conflicts.Resolve([this](CMachineConflicts::Side side, CMachine& record) {
        CMachinesListCtrl* list = side == CMachineConflicts::Own ? this : partner;
        if (list)
            list->UpdateRecordRow(&record);
    });
}

void CMachinesListCtrl::AgeTick()
{
    // Drawing waits for the event loop, so the rows changed here are repainted together afterwards, and
    // only they are.
    blinkPhase = !blinkPhase;
    machines.ForEachRecord([](CMachine& record) {
        if (record.identCountdown > 0)
            --record.identCountdown;
    });
    const int rows = RowCount();
    for (int row = 0; row < rows; ++row) {
        const CMachine* record = RecordAt<CMachine>(row);
        if (!record)
            continue;
        const QRgb colour = TickColour(*record, blinkPhase);
        if (colour != RowColour(row))
            SetRowColour(row, colour);
    }
}

void CMachinesListCtrl::Refresh(CLogSink* log)
{
    RemoveUnkept();
    for (int row = 0; row < RowCount(); ++row) {
        if (CMachine* record = RecordAt<CMachine>(row)) {
            record->answerState = CMachine::AnswerWaiting;
            record->conflict = false;
        }
    }
    if (partner) {
        // The partner's rows turn grey too, each black again when its machine answers this query: black
        // means answered since the last refresh.
        for (int row = 0; row < partner->RowCount(); ++row) {
            if (CMachine* record = partner->RecordAt<CMachine>(row)) {
                record->conflict = false;
                record->answerState = CMachine::AnswerWaiting;
                partner->UpdateRow(row, record);
            }
        }
    }
    // The flags were cleared wholesale: the next check compares every row again.
    conflicts.RecheckAll();
    if (broadcast)
        broadcast(QString::fromLatin1(DiscoveryProtocol::kQueryText), log);
}

void CMachinesListCtrl::RemoveUnkept()
{
    // The rows go in one batch first; the records then leave the map without a row to remove.
    QList<int> rows;
    for (int row = 0; row < RowCount(); ++row) {
        const CMachine* record = RecordAt<CMachine>(row);
        if (record && (!record->kept || !machines.KeyOf(*record)))
            rows.append(row);
    }
    DeleteItems(rows);
    // Every record not kept goes, shown or not (a filtered-out record of a refreshed list is stale too),
    // and so do displaced records, which no key reaches any more.
    machines.RemoveUnkept();
}

void CMachinesListCtrl::RebuildRows()
{
    for (const CMachineMap::Item& item : machines) {
        // The network list shows every machine that answered; the user's list its kept ones.
        if ((item.record->kept || !acceptsFiles) && FindItem(item.record) < 0 && !IsFilteredOut(*item.record))
            ShowRecord(item.record);
    }
    // Rows of records the map no longer holds (the removal hook normally took them already).
    QList<int> gone;
    for (int row = 0; row < RowCount(); ++row) {
        const CMachine* record = RecordAt<CMachine>(row);
        if (record && !machines.Owns(*record))
            gone.append(row);
    }
    DeleteItems(gone);
}

bool CMachinesListCtrl::IsFilteredOut(const CMachine& record) const
{
    if (!IsFilterBarOn())
        return false;
    return CGBCGPListCtrl::IsFilteredOut([this, &record](int column) { return RowCellText(record, column); });
}

void CMachinesListCtrl::OnFiltersChanged()
{
    DeleteAllItems();
    ClearRowColours();
    RebuildRows();
}

void CMachinesListCtrl::GetSelectedMachines(CMachineList& list) const
{
    for (const int row : SelectedRows()) {
        if (CMachine* record = RecordAt<CMachine>(row))
            list.append(record);
    }
}

QList<QPair<CIpAddress, const CMachine*>> CMachinesListCtrl::SelectedRowsWithKeys() const
{
    QList<QPair<CIpAddress, const CMachine*>> rows;
    for (const int row : SelectedRows()) {
        const CMachine* record = RecordAt<CMachine>(row);
        if (!record)
            continue;
        CIpAddress key;
        key.FromText(ItemText(row, ColAddress));
        rows.append({key, record});
    }
    return rows;
}

void CMachinesListCtrl::RemoveSelected()
{
    const QList<int> rows = SelectedRows();
    std::vector<CMachine*> records;
    records.reserve(size_t(rows.size()));
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (CMachine* record = RecordAt<CMachine>(*it))
            records.push_back(record);
    }
    DeleteItems(rows);
    for (CMachine* record : records) {
        if (const std::optional<CIpAddress> key = machines.KeyOf(*record))
            machines.RemoveAndDelete(*key);
    }
    SaveFile();
}

bool CMachinesListCtrl::ImportFile(const QString& path, int& imported, int& skipped)
{
    if (!CMachineListFile::Import(path, machines, imported, skipped, Prompt()))
        return false;
    DeleteAllItems();
    ClearRowColours();
    RebuildRows();
    SaveFile(); // records the filters hide have no row to save them
    return true;
}

void CMachinesListCtrl::ImportFiles(const QStringList& paths)
{
    int imported = 0;
    int skipped = 0;
    for (const QString& path : paths)
        ImportFile(path, imported, skipped);
    emit filesImported(imported, skipped);
}

int CMachinesListCtrl::DropRowsFrom(const CMachinesListCtrl& source)
{
    if (&source == this)
        return 0; // the list's own records match by system ID and port
    int added = 0;
    for (const int row : source.SelectedRows()) {
        const CMachine* record = source.RecordAt<CMachine>(row);
        if (!record || machines.FindBySystemId(record->systemId, record->port))
            continue;
        CIpAddress address;
        address.FromText(source.ItemText(row, ColAddress));
        // A machine without a system ID is known by its address: there already when a record without one
        // is filed under it.
        const CMachine* there = machines.Find(address);
        if (record->systemId.isEmpty() && there && there->systemId.isEmpty())
            continue;
        auto copy = std::make_unique<CMachine>(*record);
        copy->kept = true;
        CMachine& filed = machines.MoveTo(address, std::move(copy));
        ShowRecord(&filed);
        ++added;
    }
    return added;
}

QPixmap CMachinesListCtrl::DragPixmap(bool severalRows)
{
    // A row drawn as a card with text lines; several rows as a stack of cards.
    const int cards = severalRows ? 3 : 1;
    QPixmap pixmap(40 + 4 * (cards - 1), 16 + 4 * (cards - 1));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int card = cards - 1; card >= 0; --card) {
        const QRect rect(4 * card, 4 * (cards - 1 - card), 39, 15);
        painter.setPen(QColor(64, 64, 64));
        painter.setBrush(QColor(255, 255, 255, 230));
        painter.drawRect(rect);
        painter.setPen(QColor(96, 96, 160));
        painter.drawLine(rect.left() + 4, rect.top() + 5, rect.right() - 6, rect.top() + 5);
        painter.drawLine(rect.left() + 4, rect.top() + 10, rect.right() - 14, rect.top() + 10);
    }
    return pixmap;
}

QMimeData* CMachinesListCtrl::NewRowsMimeData() const
{
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kRowsMimeType), RowsPayload(this));
    return mime;
}

void CMachinesListCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        if (refreshOwner)
            emit refreshRequested();
        else
            Refresh(nullptr);
        event->accept();
        return;
    }
    CConsoleListCtrl::keyPressEvent(event);
}

void CMachinesListCtrl::startDrag(Qt::DropActions)
{
    if (!dragSource)
        return;
    const int selected = int(SelectedRows().size());
    if (selected == 0)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(NewRowsMimeData());
    const QPixmap pixmap = DragPixmap(selected > 1);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool CMachinesListCtrl::CanTakeDrop(const QMimeData* mime, QObject* source) const
{
    if (!mime)
        return false;
    if (mime->hasFormat(QString::fromLatin1(kRowsMimeType)))
        return RowsSource(mime, source) != nullptr;
    return acceptsFiles && !DroppedFiles(mime).isEmpty();
}

QStringList CMachinesListCtrl::DroppedFiles(const QMimeData* mime) const
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void CMachinesListCtrl::dragEnterEvent(QDragEnterEvent* event)
{
    if (CanTakeDrop(event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMachinesListCtrl::dragMoveEvent(QDragMoveEvent* event)
{
    if (CanTakeDrop(event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMachinesListCtrl::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!CanTakeDrop(mime, event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (mime->hasFormat(QString::fromLatin1(kRowsMimeType))) {
        if (const CMachinesListCtrl* source = RowsSource(mime, event->source()))
            DropRowsFrom(*source);
        return;
    }
    ImportFiles(DroppedFiles(mime));
}
