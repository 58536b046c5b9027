/*
 * Builds the pre-run window from a Facts record and the previous CRunChoices, then reads the
 * operator's edits back as a new CRunChoices through Choices(). The constructor lays out the facts
 * as read-only plain text, showing the file rows only when facts.file holds one. It then adds the
 * spin boxes and check boxes, seeded from the given choices and clamped to the limits in the
 * facts. UpdateEnabled enables the pause box only for a nonzero batch and the failure-limit box
 * only when "Stop after" is ticked. Choices() applies those same rules itself, so a disabled
 * control's leftover state never reaches the result.
 */
#include "session/gui/CDlgRunSummary.h"

#include "session/CRunDescription.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Shown in the failure-limit box when the incoming choices carry no limit (0 or below), so ticking
// "Stop after" offers 2 rather than the box's minimum of 1.
constexpr int kDefaultFailureLimit = 2;

// Plain text keeps a file name, version or digest that looks like markup from being drawn as rich
// text; the selectable flag lets the operator copy it.
QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CDlgRunSummary::CDlgRunSummary(const Facts& facts, const CRunChoices& choices, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Before the Run"));
    heading = PlainLabel(CRunDescription::Title(facts.operation, facts.machines), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // Without a file, none of these rows exist and fileText and versionText stay null.
    if (facts.file) {
        const CRunFileFacts& file = *facts.file;
        fileText = PlainLabel(file.name, this);
        form->addRow(QStringLiteral("File:"), fileText);
        versionText =
            PlainLabel(file.version.isEmpty() ? QStringLiteral("not named by the file") : file.version, this);
        form->addRow(QStringLiteral("Version:"), versionText);
        // A negative size means it could not be read; 0 or more is formatted by SizeText.
        form->addRow(QStringLiteral("Size:"),
                     PlainLabel(file.size < 0 ? QStringLiteral("cannot be read") : file.SizeText(), this));
        form->addRow(
            QStringLiteral("SHA-256:"),
            PlainLabel(file.digest.isEmpty() ? QStringLiteral("-") : file.digest + QStringLiteral("..."),
                       this));
    }
    // The machine count is shown even for a run that sends no file.
    form->addRow(QStringLiteral("Machines:"), PlainLabel(QString::number(facts.machines), this));

    sessions = new QSpinBox(this);
    // A maximum of 0 or below still gives the range 1..1. With maxSessions 32, a saved choice of
    // 40 shows 32 and a saved 0 shows 1.
    sessions->setRange(1, qMax(1, facts.maxSessions));
    sessions->setValue(qBound(1, choices.sessions, qMax(1, facts.maxSessions)));
    form->addRow(QStringLiteral("Sessions at once:"), sessions);

    batch = new QSpinBox(this);
    // Batch 0 means one batch of all machines and shows the special text. The top of the range is
    // at least 1, so a run of no machines still has a usable range.
    batch->setRange(0, qMax(1, facts.machines));
    batch->setSpecialValueText(QStringLiteral("all at once"));
    // A saved batch larger than the fleet is cut to the machine count: 50 with 20 machines shows
    // 20. A negative saved value is raised to 0 by the spin box's range.
    batch->setValue(qMin(choices.batch, facts.machines));
    batch->setAccessibleName(QStringLiteral("Batch size"));
    form->addRow(QStringLiteral("Machines per batch:"), batch);

    pause = new QCheckBox(QStringLiteral("Pause between batches: ask before each next batch"), this);
    pause->setChecked(choices.pause);
    form->addRow(QString(), pause);

    auto* stopRow = new QHBoxLayout;
    stopAfter = new QCheckBox(QStringLiteral("Stop after"), this);
    // A limit of 0 or below in the choices means no limit, so the box starts unticked and the spin
    // box shows the default.
    stopAfter->setChecked(choices.failureLimit > 0);
    failureLimit = new QSpinBox(this);
    failureLimit->setRange(1, 9999);
    failureLimit->setValue(choices.failureLimit > 0 ? choices.failureLimit : kDefaultFailureLimit);
    failureLimit->setAccessibleName(QStringLiteral("Failures that stop the run"));
    auto* failures = new QLabel(QStringLiteral("failures"), this);
    failures->setBuddy(failureLimit);
    stopRow->addWidget(stopAfter);
    stopRow->addWidget(failureLimit);
    stopRow->addWidget(failures);
    stopRow->addStretch(1);
    form->addRow(QString(), stopRow);

    // The skip offer appears only when the facts name what counts as current; otherwise
    // skipCurrent stays null, and Choices() reads that as no skip.
    if (!facts.current.isEmpty()) {
        skipCurrent = new QCheckBox(QStringLiteral("Skip machines that already run %1 (%2 will be skipped)")
                                        .arg(facts.current)
                                        .arg(facts.alreadyCurrent),
                                    this);
        skipCurrent->setChecked(choices.skipCurrent);
        form->addRow(QString(), skipCurrent);
    }

    auto* buttons = new QDialogButtonBox(this);
    // Start has AcceptRole, so clicking it, or pressing Enter since it is the default, emits
    // accepted and closes the dialog with Accepted.
    start = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::AcceptRole);
    start->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(batch, &QSpinBox::valueChanged, this, &CDlgRunSummary::UpdateEnabled);
    connect(stopAfter, &QCheckBox::toggled, this, &CDlgRunSummary::UpdateEnabled);
    // Runs once so the enabled states match the seeded values before the window is shown; the
    // connections above only react to later changes.
    UpdateEnabled();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    start->setFocus();
}

void CDlgRunSummary::UpdateEnabled()
{
    // A pause needs batches to pause between.
    pause->setEnabled(batch->value() > 0);
    failureLimit->setEnabled(stopAfter->isChecked());
}

// Reads everything from the controls, not from the incoming choices. A pause ticked earlier is
// dropped once batch is 0. The limit is 0 when "Stop after" is unticked, and skip is false when
// its box was never made.
CRunChoices CDlgRunSummary::Choices() const
{
    CRunChoices choices;
    choices.sessions = sessions->value();
    choices.batch = batch->value();
    choices.pause = choices.batch > 0 && pause->isChecked();
    choices.failureLimit = stopAfter->isChecked() ? failureLimit->value() : 0;
    choices.skipCurrent = skipCurrent && skipCurrent->isChecked();
    return choices;
}
