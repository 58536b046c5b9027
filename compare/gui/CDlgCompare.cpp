/*
 * Shows a comparison of two applications in a dialog and lets the user filter and export it. The
 * constructor builds the layout and wires the check box and pin filter straight to the tree model;
 * each filter change re-runs ExpandGroups. Start hands the two paths to the CCompareJob worker.
 * Its Finished signal arrives in ShowResult, which fills the summary, gives the result to the
 * model, enables export and emits Shown. Closing the dialog stops the job.
 */
#include "compare/gui/CDlgCompare.h"
#include "platform/CRecentFolder.h"

#include "compare/CCompareJob.h"
#include "compare/CDiffReport.h"
#include "compare/gui/CCompareTreeModel.h"
#include "platform/COutputFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Wraps the legend text in a bold, coloured span. The text is HTML-escaped, so signs and
// ampersands show literally; the colour is inserted as given.
QString Swatch(const char* colour, const QString& text)
{
    return u"<span style=\"color:%1\"><b>%2</b></span>"_qs.arg(QLatin1String(colour), text.toHtmlEscaped());
}

} // namespace

CDlgCompare::CDlgCompare(const QString& labelA, const QString& labelB, QWidget* parent)
    : QDialog(parent), job(new CCompareJob(this)), model(new CCompareTreeModel(this)), nameA(labelA),
      nameB(labelB)
{
    setWindowTitle(u"Compare"_qs);
    // Closing only hides the dialog, so its model, labels and export can still be used after the
    // user closes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizeGripEnabled(true);
    resize(980, 620);

    auto* sides = new QGridLayout;
    // Row 0 of the grid is side A and row 1 is side B. Each full name is selectable and repeated
    // as a tooltip, because a long label may not fit.
    const QString names[2] = {labelA, labelB};
    for (int i = 0; i < 2; ++i) {
        auto* tag = new QLabel(i == 0 ? u"<b>A</b> (older):"_qs : u"<b>B</b> (newer):"_qs, this);
        auto* name = new QLabel(names[i], this);
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);
        name->setToolTip(names[i]);
        sides->addWidget(tag, i, 0);
        sides->addWidget(name, i, 1);
    }
    sides->setColumnStretch(1, 1);

    onlyDifferences = new QCheckBox(u"Only differences"_qs, this);
    // Checked to match the model's initial onlyDifferences, so the box and the tree start in
    // agreement.
    onlyDifferences->setChecked(true);
    pinFilter = new QLineEdit(this);
    pinFilter->setPlaceholderText(u"pin name or ID"_qs);
    pinFilter->setClearButtonEnabled(true);
    pinFilter->setMinimumWidth(220);
    auto* filterLabel = new QLabel(u"&Filter pins:"_qs, this);
    // The buddy lets the "&F" mnemonic move focus into the filter field.
    filterLabel->setBuddy(pinFilter);
    auto* controls = new QHBoxLayout;
    controls->addWidget(onlyDifferences);
    controls->addSpacing(16);
    controls->addWidget(filterLabel);
    controls->addWidget(pinFilter);
    controls->addStretch(1);

    tree = new QTreeView(this);
    tree->setModel(model);
    tree->setUniformRowHeights(true);
    tree->setAlternatingRowColors(true);
    tree->header()->setStretchLastSection(true);
    tree->setColumnWidth(CCompareTreeModel::ItemColumn, 420);
    tree->setColumnWidth(CCompareTreeModel::AColumn, 240);

    summary = new QLabel(u"Comparing..."_qs, this);
    summary->setWordWrap(true);
    auto* legend = new QLabel(this);
    legend->setTextFormat(Qt::RichText);
    legend->setText(QStringList{Swatch("#1a7f37", u"+ added (only in B)"_qs),
                                Swatch("#c62828", u"- removed (only in A)"_qs),
                                Swatch("#a85500", u"~ changed"_qs), Swatch("#c62828", u"! not compared"_qs),
                                Swatch("#707070", u"= the same"_qs)}
                        .join(u"&nbsp;&nbsp;&nbsp;"_qs));

    auto* buttons = new QDialogButtonBox(this);
    exportButton = buttons->addButton(u"&Export as Text..."_qs, QDialogButtonBox::ActionRole);
    // Stays disabled until ShowResult, so nothing can be exported before a result is in the model.
    exportButton->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides);
    layout->addLayout(controls);
    // Stretch factor 1 gives all spare height to the tree.
    layout->addWidget(tree, 1);
    layout->addWidget(summary);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(legend, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    connect(onlyDifferences, &QCheckBox::toggled, this, [this](bool only) {
        model->SetOnlyDifferences(only);
        ExpandGroups();
    });
    connect(pinFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
        model->SetPinFilter(text);
        ExpandGroups();
    });
    connect(exportButton, &QPushButton::clicked, this, &CDlgCompare::Export);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The finished result is delivered as a shared pointer, and ShowResult receives it here.
    connect(job, &CCompareJob::Finished, this, &CDlgCompare::ShowResult);
}

CDlgCompare::~CDlgCompare() = default;

void CDlgCompare::Start(const QString& pathA, const QString& pathB, const CAppKeys& keys)
{
    // Resets the summary, so a second Start on the same dialog shows progress again in place of
    // the old totals.
    summary->setText(u"Comparing..."_qs);
    CCompareOptions options;
    // The equal items are always requested, so unchecking "Only differences" can show them without
    // comparing again; the model hides them while the box is checked.
    options.withSame = true; // "Only differences" can be turned off
    job->Start(pathA, pathB, keys, options);
}

bool CDlgCompare::IsComparing() const
{
    return job->IsRunning();
}

void CDlgCompare::ShowResult(std::shared_ptr<const CAppComparison::Result> result)
{
    // The summary is read from the result before it is moved into the model.
    summary->setText(CDiffReport::SummaryText(*result));
    model->SetResult(std::move(result));
    exportButton->setEnabled(true);
    // Expanding needs the model's new rows, so it comes after SetResult.
    ExpandGroups();
    emit Shown();
}

void CDlgCompare::ExpandGroups()
{
    // Groups and datasets open; with every item shown, a dataset of thousands stays closed.
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        tree->expand(group);
        for (int d = 0; d < model->rowCount(group); ++d) {
            const QModelIndex child = model->index(d, 0, group);
            // Leaves a child closed when it has no rows or more than 1000. For example, a dataset
            // with 1500 items stays collapsed when "Only differences" is off, while a dataset with
            // 12 differences opens.
            if (model->rowCount(child) > 0 && model->rowCount(child) <= 1000)
                tree->expand(child);
        }
    }
}

bool CDlgCompare::ExportTo(const QString& path)
{
    // The file is "A: …" and "B: …" lines, then the tree as the model exports it with the current
    // filters, then the summary line, all encoded as UTF-8.
    const QByteArray text =
        (u"A: %1\nB: %2\n"_qs.arg(nameA, nameB) + model->ExportText() + summary->text() + u'\n').toUtf8();
    QString error;
    if (!COutputFile::WriteAll(path, text, error)) {
        QMessageBox::warning(this, windowTitle(), error);
        return false;
    }
    return true;
}

void CDlgCompare::Export()
{
    const CRecentFolder recent(CRecentFolder::kExports);
    // A callback set with SetAskExportPath replaces the file dialog, which lets the path be chosen
    // without user interaction. An empty path means the user cancelled, and nothing is written.
    const QString path = askExportPath
                             ? askExportPath(this)
                             : QFileDialog::getSaveFileName(this, u"Export as Text"_qs, recent.Start(),
                                                            u"Text Files (*.txt);;All Files (*)"_qs);
    recent.Remember(path);
    if (!path.isEmpty())
        ExportTo(path);
}

void CDlgCompare::closeEvent(QCloseEvent* event)
{
    // The worker is stopped before the base class handles the close.
    job->Stop();
    QDialog::closeEvent(event);
}
