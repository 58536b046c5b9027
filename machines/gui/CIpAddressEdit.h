#pragma once

#include "machines/CIpAddress.h"

#include <QFrame>
#include <array>
#include <optional>

class QLineEdit;

// A four-part IPv4 address field: four number parts of up to three digits separated by dots. A part
// above 255 is cut to 255. Typing a dot, or a third digit, moves on to the next part, and a digit typed
// at the end of a full part goes to the next one; Backspace at the start of a part moves back. The field
// counts as filled only when all four parts are. Pasting a whole address ("10.0.0.5") fills all parts.
class CIpAddressEdit : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kParts = 4;

    explicit CIpAddressEdit(QWidget* parent = nullptr);

    // All four parts hold a number.
    bool IsFilled() const;
    // No part holds anything.
    bool IsBlank() const;
    // Number of parts that hold a number.
    int FilledParts() const;
    // The address when the field is filled, otherwise none.
    std::optional<CIpAddress> Address() const;
    void SetAddress(CIpAddress address);
    void Clear();

    // The editor of one part (0 to 3), for focus handling and tests.
    QLineEdit* Part(int index) const { return parts[size_t(index)]; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int IndexOf(const QObject* part) const;
    void PartEdited(int index);
    void FocusPart(int index, bool atEnd);
    // Fills the field from an address on the clipboard; false when the clipboard holds none.
    bool PasteAddress();

    std::array<QLineEdit*, kParts> parts{};
};
