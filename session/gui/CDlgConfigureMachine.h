#pragma once

#include "machines/CIpAddress.h"
#include "session/CConfigureSettings.h"

#include <QColor>
#include <QDialog>
#include <array>

class CGBCGPEdit;
class CIpAddressEdit;
class QCheckBox;
class QPushButton;

// "Configure Machine": the network settings of one machine and the admin password that allows the
// change. Opens with the settings' texts (an address text that does not read shows 0.0.0.0; DHCP is
// checked exactly for "DHCP"); OK is offered only while CConfigureSettings::CanConfirm allows it; after
// OK the settings hold the fields' values. The password field is light red while empty.
class CDlgConfigureMachine : public QDialog
{
    Q_OBJECT

public:
    enum ControlId : int
    {
        IdOk = 1,
        IdCancel = 2,
        IdComment = 1004,
        IdPassword = 1008,
        IdIp1 = 1066,
        IdNetmask1 = 1067,
        IdGateway1 = 1068,
        IdDhcp = 1069,
        IdIp2 = 1070,
        IdNetmask2 = 1071,
    };
    static constexpr QRgb kEmptyPasswordBackground = 0xffff8080; // red 255, green 128, blue 128

    // The five address fields, in the dialog's order.
    enum Field : int
    {
        Ip1,
        Ip2,
        Netmask1,
        Netmask2,
        Gateway1,
        kFields
    };

    explicit CDlgConfigureMachine(const CConfigureSettings& settings, QWidget* parent = nullptr);

    // The settings as the dialog left them: after OK, the new ones.
    const CConfigureSettings& Settings() const { return settings; }

    // The value of an address field; a blank part counts as 0.
    static CIpAddress FieldValue(const CIpAddressEdit& field);

    CIpAddressEdit* AddressField(Field field) const { return fields[size_t(field)]; }
    QCheckBox* DhcpBox() const { return dhcpBox; }
    CGBCGPEdit* CommentField() const { return commentField; }
    CGBCGPEdit* PasswordField() const { return passwordField; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* CancelButton() const { return cancel; }
    QColor PasswordBackground() const;

    void accept() override;

private:
    void Validate();
    void ShowPasswordEmptiness();
    std::array<QString*, kFields> Texts();

    CConfigureSettings settings;
    std::array<CIpAddressEdit*, kFields> fields{};
    QCheckBox* dhcpBox = nullptr;
    CGBCGPEdit* commentField = nullptr;
    CGBCGPEdit* passwordField = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};
