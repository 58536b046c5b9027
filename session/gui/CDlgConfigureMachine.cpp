/*
 * Builds the Configure Machine dialog, with five address editors, a DHCP box, a comment and an
 * admin password, each tagged with a numeric control id through DialogControls::Numbered. It works
 * on its own copy of the settings. The constructor loads the setting texts into the widgets
 * through Texts(), which maps each Field to its settings string, and accept writes the values back
 * through the same map. Validate runs on every address, DHCP or password change. It greys
 * interface 1's fields under DHCP, enables OK only when CConfigureSettings::CanConfirm agrees, and
 * colours the password editor while the password is empty.
 */
#include "session/gui/CDlgConfigureMachine.h"

#include "machines/gui/CIpAddressEdit.h"
#include "session/gui/DialogControls.h"
#include "ui/CGBCGPEdit.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QStringView kDhcp = u"DHCP";
constexpr QStringView kStatic = u"Static";

} // namespace

CDlgConfigureMachine::CDlgConfigureMachine(const CConfigureSettings& initial, QWidget* parent)
    : QDialog(parent), settings(initial)
{
    setWindowTitle(QStringLiteral("Configure Machine"));
    using DialogControls::Numbered;
    // Each pair gives a field its control id; fields is indexed by the Field value.
    const std::pair<Field, int> numbers[] = {
        {Ip1, IdIp1}, {Ip2, IdIp2}, {Netmask1, IdNetmask1}, {Netmask2, IdNetmask2}, {Gateway1, IdGateway1}};
    for (const auto& [field, id] : numbers) {
        fields[size_t(field)] = Numbered(new CIpAddressEdit(this), id);
        connect(fields[size_t(field)], &CIpAddressEdit::changed, this, &CDlgConfigureMachine::Validate);
    }

    auto* interface1 = new QGroupBox(QStringLiteral("Ethernet Interface 1"), this);
    dhcpBox = Numbered(new QCheckBox(QStringLiteral("DHCP"), interface1), IdDhcp);
    auto* form1 = new QFormLayout(interface1);
    form1->addRow(dhcpBox);
    form1->addRow(QStringLiteral("IP Address:"), fields[Ip1]);
    form1->addRow(QStringLiteral("Netmask:"), fields[Netmask1]);
    form1->addRow(QStringLiteral("Gateway:"), fields[Gateway1]);

    auto* interface2 = new QGroupBox(QStringLiteral("Ethernet Interface 2"), this);
    auto* form2 = new QFormLayout(interface2);
    form2->addRow(QStringLiteral("IP Address:"), fields[Ip2]);
    form2->addRow(QStringLiteral("Netmask:"), fields[Netmask2]);

    auto* unit = new QGroupBox(QStringLiteral("Unit"), this);
    commentField = Numbered(new CGBCGPEdit(CGBCGPEdit::Mode::SingleLine, unit), IdComment);
    commentField->SetLimitText(CConfigureSettings::kMaxComment);
    passwordField = DialogControls::PasswordEdit(unit, IdPassword, CConfigureSettings::kMaxPassword);
    auto* unitLayout = new QVBoxLayout(unit);
    auto* commentRow = new QFormLayout;
    commentRow->addRow(QStringLiteral("Comment:"), commentField);
    unitLayout->addLayout(commentRow);
    unitLayout->addWidget(
        new QLabel(QStringLiteral("Enter Admin Password to Allow Changes to be Made:"), unit));
    unitLayout->addWidget(passwordField);

    ok = Numbered(new QPushButton(QStringLiteral("OK"), this), IdOk);
    ok->setDefault(true);
    cancel = Numbered(new QPushButton(QStringLiteral("Cancel"), this), IdCancel);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* interfaces = new QHBoxLayout;
    interfaces->addWidget(interface1);
    // Interface 2 has two rows against interface 1's four, so it is kept at the top.
    interfaces->addWidget(interface2, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(interfaces);
    layout->addWidget(unit);
    layout->addLayout(buttons);

    // Opening: the texts that read as addresses set the fields, the others show 0.0.0.0.
    const auto texts = Texts();
    for (int i = 0; i < kFields; ++i) {
        CIpAddress address;
        address.FromText(*texts[size_t(i)]);
        fields[size_t(i)]->SetAddress(address);
    }
    dhcpBox->setChecked(settings.dhcp == kDhcp);
    commentField->SetText(settings.comment);
    passwordField->SetText(settings.adminPassword);
    // The DHCP and password signals are connected only after their first values are set, and
    // Validate then runs once so that OK, the greyed fields and the password colour match the
    // opening values.
    connect(dhcpBox, &QCheckBox::toggled, this, &CDlgConfigureMachine::Validate);
    connect(passwordField, &CGBCGPEdit::textChanged, this, &CDlgConfigureMachine::Validate);
    Validate();
    passwordField->Editor()->setFocus();
}

std::array<QString*, CDlgConfigureMachine::kFields> CDlgConfigureMachine::Texts()
{
    // The order must follow the Field enum, because the constructor and accept index this array by
    // Field.
    return {&settings.ip1, &settings.ip2, &settings.netmask1, &settings.netmask2, &settings.gateway1};
}

CIpAddress CDlgConfigureMachine::FieldValue(const CIpAddressEdit& field)
{
    // Parts are shifted in from the first: 192, 168, 1, 20 give 0xC0A80114. toUInt gives 0 for a
    // blank or non-numeric part, and & 0xFF keeps only the low byte, so 300 becomes 44.
    uint32_t value = 0;
    for (int i = 0; i < CIpAddressEdit::kParts; ++i)
        value = (value << 8) | uint32_t(field.Part(i)->text().toUInt() & 0xFF);
    return CIpAddress(value);
}

void CDlgConfigureMachine::Validate()
{
    const bool dhcp = dhcpBox->isChecked();
    // Only interface 1's address, netmask and gateway follow DHCP; interface 2's fields stay
    // editable.
    for (const Field field : {Ip1, Netmask1, Gateway1})
        fields[size_t(field)]->setEnabled(!dhcp);
    // The raw 32-bit values of both IP fields and the password text decide whether OK can be
    // pressed.
    ok->setEnabled(CConfigureSettings::CanConfirm(dhcp, FieldValue(*fields[Ip1]).Value(),
                                                  FieldValue(*fields[Ip2]).Value(), passwordField->Text()));
    ShowPasswordEmptiness();
}

void CDlgConfigureMachine::ShowPasswordEmptiness()
{
    QWidget* editor = passwordField->Editor();
    QPalette palette = editor->palette();
    // Once a character is typed, the application's normal Base colour comes back, so the red shows
    // only while the field is empty.
    const QColor base = passwordField->Text().isEmpty() ? QColor::fromRgb(kEmptyPasswordBackground)
                                                        : QGuiApplication::palette().color(QPalette::Base);
    // Both the Active and Inactive groups are set, so the colour stays when the dialog loses
    // focus.
    palette.setColor(QPalette::Active, QPalette::Base, base);
    palette.setColor(QPalette::Inactive, QPalette::Base, base);
    editor->setPalette(palette);
}

QColor CDlgConfigureMachine::PasswordBackground() const
{
    // Reads the Active Base colour, the one ShowPasswordEmptiness sets.
    return passwordField->Editor()->palette().color(QPalette::Active, QPalette::Base);
}

void CDlgConfigureMachine::accept()
{
    if (!ok->isEnabled())
        return; // Enter in a field does not get round the rule
    // Every address goes back as shown, the greyed-out ones under DHCP too.
    const auto texts = Texts();
    for (int i = 0; i < kFields; ++i)
        *texts[size_t(i)] = FieldValue(*fields[size_t(i)]).ToText();
    // The constant views are copied into the settings string.
    settings.dhcp = (dhcpBox->isChecked() ? kDhcp : kStatic).toString();
    settings.comment = commentField->Text();
    settings.adminPassword = passwordField->Text();
    // The base accept comes last, so the settings are complete before exec returns Accepted.
    QDialog::accept();
}
