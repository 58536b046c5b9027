/*
 * Builds the install dialog and keeps its controls in step with a CInstallDialogModel that holds
 * every choice. The constructor creates the fields, BuildRows adds a label and a combo box for
 * each install option, and ShowTypes and ShowRows copy the model's state into the widgets.
 * Operator picks go the other way: DatasetChanged, TypeChanged and RowChanged hand them to the
 * model and redraw what depends on them. The updating flag is raised during every redraw so that
 * the index changes it causes are not fed back to the model. The option rows are placed by hand
 * when the group is resized or the dialog is shown.
 */
#include "apps/gui/CDlgInstallApp.h"

#include "session/gui/DialogControls.h"
#include "ui/CGBCGPComboBox.h"
#include "ui/CGBCGPEdit.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

using DialogControls::Numbered;

namespace {

// What each install choice does to the machine's values, as the options' tooltips say.
QString ChoiceTip(int choice)
{
    // An unknown choice gets an empty tooltip.
    switch (choice) {
    case CInstallOptions::UseTarget:
        return QStringLiteral("The machine keeps the values it has now");
    case CInstallOptions::UseApp:
        return QStringLiteral("The machine takes the values stored in the application");
    case CInstallOptions::Reset:
        return QStringLiteral("The machine's values are reset or cleared");
    default:
        return QString();
    }
}

} // namespace

CDlgInstallApp::CDlgInstallApp(CInstallDialogInput input, QWidget* parent)
    : QDialog(parent), model(std::move(input))
{
    setWindowTitle(QStringLiteral("Remote System"));
    const CInstallDialogInput& in = model.Input();

    auto* targetLabel = Numbered(new QLabel(QStringLiteral("Name/IP Address:"), this), IdTargetLabel);
    targetField = Numbered(new CGBCGPEdit(CGBCGPEdit::Mode::SingleLine, this), IdTarget);
    targetField->SetLimitText(CInstallDialogModel::kTargetMaxLength);
    targetField->SetText(in.targetText);
    // With several targets there is no single address to edit, so the field is disabled and only
    // shows the text the input gives.
    targetField->setEnabled(!in.multipleTargets);
    targetLabel->setBuddy(targetField->LineEdit());

    datasetLabel = Numbered(new QLabel(QStringLiteral("DataSet:"), this), IdDatasetLabel);
    datasetList = Numbered(new CGBCGPComboBox(this), IdDataset);
    datasetList->addItems(model.Datasets());
    datasetList->setCurrentIndex(model.DatasetIndex());
    datasetList->setEnabled(model.DatasetListEnabled());
    // The label and list are shown or hidden together, so the grid row stays empty when the model
    // says to hide the list.
    datasetLabel->setVisible(model.DatasetListShown());
    datasetList->setVisible(model.DatasetListShown());
    datasetLabel->setBuddy(datasetList);

    auto* passwordLabel = Numbered(new QLabel(QStringLiteral("Admin Password:"), this), IdPasswordLabel);
    passwordField = DialogControls::PasswordEdit(this, IdPassword);
    passwordLabel->setBuddy(passwordField->LineEdit());

    auto* versionLabel = new QLabel(QStringLiteral("App Version:"), this);
    auto* version = Numbered(new QLabel(in.appVersion, this), IdAppVersion);
    auto* typeLabel = new QLabel(QStringLiteral("Install Type:"), this);
    typeList = Numbered(new CGBCGPComboBox(this), IdInstallType);
    typeLabel->setBuddy(typeList);

    optionsGroup = Numbered(new QGroupBox(QStringLiteral("Install Options"), this), IdOptionsGroup);
    // The rows sit outside any layout, so the group's minimum height is reserved from the row
    // constants: for 14 rows, 20 + 14 * 22 + 10 = 338 pixels.
    optionsGroup->setMinimumHeight(kRowTop + CInstallOptions::kCount * kRowPitch + kRowInset);
    optionsGroup->installEventFilter(this);
    BuildRows();

    auto* note = Numbered(new QLabel(QStringLiteral("Options marked [*] do not have any application settings "
                                                    "stored in the chosen app.  Any such option will default "
                                                    "to 'Use target values'."),
                                     this),
                          IdOptionsNote);
    note->setWordWrap(true);

    saveButton = Numbered(new QPushButton(QStringLiteral("Save"), this), IdSave);
    deleteButton = Numbered(new QPushButton(QStringLiteral("Delete"), this), IdDelete);
    // Save and Delete are created and laid out but stay hidden; ShowRows still sets whether they
    // are enabled.
    saveButton->hide();
    deleteButton->hide();
    auto* ok = Numbered(new QPushButton(QStringLiteral("OK"), this), IdOk);
    ok->setDefault(true);
    auto* cancel = Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdCancel);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(targetLabel, 0, 0);
    fields->addWidget(targetField, 0, 1);
    fields->addWidget(datasetLabel, 1, 0);
    fields->addWidget(datasetList, 1, 1);
    fields->addWidget(passwordLabel, 2, 0);
    fields->addWidget(passwordField, 2, 1);
    fields->addWidget(versionLabel, 3, 0);
    fields->addWidget(version, 3, 1);
    fields->addWidget(typeLabel, 4, 0);
    fields->addWidget(typeList, 4, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton);
    buttons->addWidget(deleteButton);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(optionsGroup, 1);
    layout->addWidget(note);
    layout->addLayout(buttons);

    // The initial fill runs before the dataset and type lists are connected, so it does not call
    // back into the model; the row lists are already connected in BuildRows but are held off by
    // the updating flag.
    ShowTypes();
    ShowRows();
    connect(datasetList, &QComboBox::currentIndexChanged, this, &CDlgInstallApp::DatasetChanged);
    connect(typeList, &QComboBox::currentIndexChanged, this, &CDlgInstallApp::TypeChanged);
    resize(460, sizeHint().height());
}

CDlgInstallApp::~CDlgInstallApp() = default;

void CDlgInstallApp::BuildRows()
{
    QPalette marked = palette();
    // Labels of rows the model marks get this colour, matching the [*] note below the group.
    marked.setColor(QPalette::WindowText, QColor::fromRgb(CInstallOptions::kMarkedRgb));
    for (int k = 0; k < CInstallOptions::kCount; ++k) {
        auto* label = new QLabel(model.RowText(k), optionsGroup);
        if (model.RowMarked(k))
            label->setPalette(marked);
        auto* list = new CGBCGPComboBox(optionsGroup);
        for (int choice : model.RowChoices(k)) {
            // Each item keeps its choice code as data, so findData and currentData map between
            // list positions and model values.
            list->addItem(CInstallOptions::ChoiceText(choice), choice);
            list->setItemData(list->count() - 1, ChoiceTip(choice), Qt::ToolTipRole);
        }
        list->setToolTip(u"%1 after the install: the machine's own (target) values, the application's, or "
                         u"reset"_qs.arg(model.RowText(k)));
        label->setBuddy(list);
        connect(list, &QComboBox::currentIndexChanged, this, [this, k] { RowChanged(k); });
        optionLabels[size_t(k)] = label;
        optionLists[size_t(k)] = list;
    }
}

void CDlgInstallApp::LayoutRows()
{
    // Rows 22 pixels apart from 20 below the group's top, 10 in from its sides; the list takes the right
    // 55 % of the inner width.
    const int inner = optionsGroup->width() - 2 * kRowInset;
    // Example: a group 420 wide gives inner 400, list 220 and label 176; the list starts at 10 +
    // 400 - 220 = 190 and the label ends at 186, leaving 4 pixels between them.
    const int listWidth = inner * 55 / 100;
    const int labelWidth = inner - listWidth - 4;
    for (int k = 0; k < CInstallOptions::kCount; ++k) {
        const int y = kRowTop + k * kRowPitch;
        optionLabels[size_t(k)]->setGeometry(kRowInset, y, labelWidth, kRowHeight);
        optionLists[size_t(k)]->setGeometry(kRowInset + inner - listWidth, y, listWidth, kRowHeight);
    }
}

bool CDlgInstallApp::eventFilter(QObject* watched, QEvent* event)
{
    // Only the options group is watched for size; every event still goes on to the base filter.
    if (watched == optionsGroup && event->type() == QEvent::Resize)
        LayoutRows();
    return QDialog::eventFilter(watched, event);
}

void CDlgInstallApp::ShowTypes()
{
    updating = true;
    // clear() and the refill change the current index; updating keeps TypeChanged from acting on
    // those changes.
    typeList->clear();
    for (const CInstallType& type : model.Types())
        typeList->addItem(type.text, type.code);
    typeList->setCurrentIndex(model.TypeIndex());
    updating = false;
}

void CDlgInstallApp::ShowRows()
{
    updating = true;
    for (int k = 0; k < CInstallOptions::kCount; ++k) {
        CGBCGPComboBox* list = optionLists[size_t(k)];
        // findData gives -1 when the model's choice is not among the row's items; qMax then shows
        // the first item.
        list->setCurrentIndex(qMax(0, list->findData(model.RowChoice(k))));
        list->setEnabled(model.CustomActive());
    }
    saveButton->setEnabled(false);
    deleteButton->setEnabled(model.TypeIndex() >= 4);
    updating = false;
}

void CDlgInstallApp::DatasetChanged(int index)
{
    if (updating)
        return;
    // After the model takes the new dataset, both the type list and the rows are rebuilt from
    // whatever the model now holds.
    model.SelectDataset(index);
    ShowTypes();
    ShowRows();
}

void CDlgInstallApp::TypeChanged(int index)
{
    if (updating)
        return;
    model.SelectType(index);
    ShowRows();
}

void CDlgInstallApp::RowChanged(int k)
{
    if (updating)
        return;
    CGBCGPComboBox* list = optionLists[size_t(k)];
    // When the model refuses the choice, the list is put back to the model's value; updating stops
    // that reset from coming back here.
    if (!model.SetRowChoice(k, list->currentData().toInt())) {
        updating = true;
        list->setCurrentIndex(qMax(0, list->findData(model.RowChoice(k))));
        updating = false;
    }
}

void CDlgInstallApp::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Laid out again on show, so the rows match the group's size even if no resize reached the
    // filter first.
    LayoutRows();
    // An address already filled in leaves the keyboard to the password.
    if (targetField->isEnabled() && targetField->Text().isEmpty())
        targetField->Editor()->setFocus();
    else if (passwordField->isVisibleTo(this))
        passwordField->Editor()->setFocus();
}

void CDlgInstallApp::accept()
{
    // The result is taken from the model while the field texts are still at hand, before the base
    // class closes the dialog.
    result = model.Accept(targetField->Text(), passwordField->Text());
    QDialog::accept();
}

std::optional<CInstallDialogResult> CDlgInstallApp::Run()
{
    // Cleared first, so that after a Cancel, Result() does not still hold an earlier OK.
    result.reset();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return result;
}
