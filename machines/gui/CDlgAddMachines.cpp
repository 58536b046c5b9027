/*
 * Builds the dialog. On the left are a single-address field and a range (a first address plus an
 * end text), each with its own "->" button. On the right is the working address list with Remove
 * Selected, and OK and Cancel sit below. Every change goes through the CAddMachinesSet copied from
 * the passed list, and FillList then rebuilds the list widget from set.Lines(), so the widget
 * holds no state of its own. accept adds both typed fields before closing.
 */
#include "machines/gui/CDlgAddMachines.h"

#include "machines/gui/CIpAddressEdit.h"
#include "ui/CGBCGPEdit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Tags the widget with the "controlId" property and returns the same pointer, so construction and
// tagging fit in one expression.
template <typename Widget> Widget* Numbered(Widget* widget, int id)
{
    widget->setProperty("controlId", id);
    return widget;
}

QPushButton* Button(const QString& text, int id, QWidget* parent)
{
    auto* button = Numbered(new QPushButton(text, parent), id);
    // With autoDefault off, a focused "->" or Cancel never becomes the default button. Enter
    // therefore always reaches OK and accept.
    button->setAutoDefault(false);
    return button;
}

} // namespace

CDlgAddMachines::CDlgAddMachines(const CListIpAddresses& addresses, QWidget* parent)
    : QDialog(parent), set(addresses)
{
    setWindowTitle(QStringLiteral("Add Machines"));

    auto* singleGroup = new QGroupBox(QStringLiteral("Single Address"), this);
    singleAddress = Numbered(new CIpAddressEdit(singleGroup), IdSingleAddress);
    addSingle = Button(QStringLiteral("->"), IdAddSingle, singleGroup);
    auto* singleLayout = new QHBoxLayout(singleGroup);
    singleLayout->addWidget(singleAddress);
    singleLayout->addStretch(1);
    singleLayout->addWidget(addSingle);

    auto* rangeGroup = new QGroupBox(QStringLiteral("Range of Addresses"), this);
    rangeFirst = Numbered(new CIpAddressEdit(rangeGroup), IdRangeFirst);
    rangeEnd = Numbered(new CGBCGPEdit(CGBCGPEdit::Mode::SingleLine, rangeGroup), IdRangeEnd);
    // Caps the end text at kRangeEndLimit characters. The field is sized to fit six zeros.
    rangeEnd->SetLimitText(kRangeEndLimit);
    rangeEnd->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("000000")));
    addRange = Button(QStringLiteral("->"), IdAddRange, rangeGroup);
    auto* rangeLayout = new QHBoxLayout(rangeGroup);
    rangeLayout->addWidget(rangeFirst);
    rangeLayout->addWidget(new QLabel(QStringLiteral("."), rangeGroup));
    rangeLayout->addWidget(rangeEnd);
    rangeLayout->addStretch(1);
    rangeLayout->addWidget(addRange);

    list = Numbered(new QListWidget(this), IdList);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    removeSelected = Button(QStringLiteral("Remove Selected"), IdRemoveSelected, this);

    ok = Numbered(new QPushButton(QStringLiteral("OK"), this), IdOk);
    ok->setDefault(true);
    cancel = Button(QStringLiteral("Cancel"), IdCancel, this);

    auto* left = new QVBoxLayout;
    left->addWidget(singleGroup);
    left->addWidget(rangeGroup);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(list, 1);
    right->addWidget(removeSelected);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* grid = new QGridLayout(this);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->addLayout(buttons, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    connect(addSingle, &QPushButton::clicked, this, &CDlgAddMachines::AddSingleAddress);
    connect(addRange, &QPushButton::clicked, this, &CDlgAddMachines::AddAddressRange);
    connect(removeSelected, &QPushButton::clicked, this, &CDlgAddMachines::RemoveSelectedAddresses);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Shows the addresses passed in before the user edits anything.
    FillList();
    singleAddress->setFocus();
}

void CDlgAddMachines::AddSingleAddress()
{
    const std::optional<CIpAddress> address = singleAddress->Address();
    // An address field that yields no address is ignored.
    if (!address)
        return;
    set.AddSingle(*address);
    FillList();
}

void CDlgAddMachines::AddAddressRange()
{
    const std::optional<CIpAddress> first = rangeFirst->Address();
    if (!first)
        return;
    // The list is rebuilt only when AddRange returns a positive count, so a bad or empty end
    // changes nothing.
    if (set.AddRange(*first, rangeEnd->Text()) > 0)
        FillList();
}

void CDlgAddMachines::RemoveSelectedAddresses()
{
    QStringList lines;
    // Item texts are the lines that set.Lines() produced, so Remove gets them exactly as the set
    // wrote them.
    for (const QListWidgetItem* item : list->selectedItems())
        lines.append(item->text());
    set.Remove(lines);
    FillList();
}

void CDlgAddMachines::accept()
{
    // Single first, then range. Each is skipped when its field holds nothing usable, and the
    // dialog closes either way.
    AddSingleAddress();
    AddAddressRange();
    QDialog::accept();
}

void CDlgAddMachines::FillList()
{
    // Clearing and refilling drops the current selection.
    list->clear();
    list->addItems(set.Lines());
}
