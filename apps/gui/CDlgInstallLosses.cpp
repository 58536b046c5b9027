/*
 * Builds the confirmation shown before an install: a warning icon beside the losses' question
 * text, a list of the datasets to be removed, and Install and Cancel buttons.
 */
#include "apps/gui/CDlgInstallLosses.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CDlgInstallLosses::CDlgInstallLosses(const CInstallLosses& losses, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Install Application"));
    setSizeGripEnabled(true);

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    question = new QLabel(losses.Question(), this);
    question->setWordWrap(true);
    // The question can be selected with the mouse for copying but not edited.
    question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(question, 1);

    datasets = new QListWidget(this);
    datasets->addItems(losses.RemovedLines());
    datasets->setAccessibleName(QStringLiteral("Datasets that will be removed"));
    // With no removed datasets the list is hidden and the window opens shorter, 170 instead of 360
    // pixels high.
    datasets->setVisible(!losses.removed.isEmpty());

    auto* buttons = new QDialogButtonBox(this);
    installButton = buttons->addButton(QStringLiteral("Install"), QDialogButtonBox::AcceptRole);
    cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    // Install loses the automatic default, and Cancel takes the default and the focus, so Enter
    // alone cancels.
    installButton->setAutoDefault(false);
    cancelButton->setDefault(true);
    cancelButton->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(datasets, 1);
    layout->addWidget(buttons);
    resize(560, losses.removed.isEmpty() ? 170 : 360);
}
