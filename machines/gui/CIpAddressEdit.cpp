/*
 * Builds a dotted address entry from a row of digit-only QLineEdit parts, separated by dot labels,
 * inside a sunken frame. Each part holds at most three digits, and values above 255 are clamped.
 * An event filter on the parts moves focus between them for separators, arrows, backspace, a digit
 * typed past a full part, and a pasted whole address. Address combines the parts into one 32-bit
 * value once every part has text, and any text change in a part emits changed.
 */
#include "machines/gui/CIpAddressEdit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(0);
    // One validator is shared by all parts. It lets through up to three digits of any value, so
    // the 255 limit is kept by PartEdited and PasteAddress.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    const int partWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (int i = 0; i < kParts; ++i) {
        if (i > 0)
            layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* part = new QLineEdit(this);
        part->setFrame(false);
        part->setMaxLength(3);
        part->setValidator(digits);
        part->setAlignment(Qt::AlignCenter);
        part->setFixedWidth(partWidth);
        part->installEventFilter(this);
        connect(part, &QLineEdit::textEdited, this, [this, i] { PartEdited(i); });
        // textChanged also fires for SetAddress and Clear, so changed is emitted for changes made
        // in code. PartEdited is tied to textEdited and runs only for user edits.
        connect(part, &QLineEdit::textChanged, this, &CIpAddressEdit::changed);
        layout->addWidget(part);
        parts[size_t(i)] = part;
    }
    // Focus given to the frame goes to the first part.
    setFocusProxy(parts[0]);
}

bool CIpAddressEdit::IsFilled() const
{
    return FilledParts() == kParts;
}

bool CIpAddressEdit::IsBlank() const
{
    return FilledParts() == 0;
}

int CIpAddressEdit::FilledParts() const
{
    int filled = 0;
    for (const QLineEdit* part : parts)
        filled += part->text().isEmpty() ? 0 : 1;
    return filled;
}

std::optional<CIpAddress> CIpAddressEdit::Address() const
{
    if (!IsFilled())
        return std::nullopt;
    uint32_t value = 0;
    for (const QLineEdit* part : parts)
        value = (value << 8) | uint32_t(std::min(part->text().toInt(), 255));
    return CIpAddress(value);
}

void CIpAddressEdit::SetAddress(CIpAddress address)
{
    for (int i = 0; i < kParts; ++i)
        parts[size_t(i)]->setText(QString::number(address.Octet(i)));
}

void CIpAddressEdit::Clear()
{
    for (QLineEdit* part : parts)
        part->clear();
}

int CIpAddressEdit::IndexOf(const QObject* part) const
{
    for (int i = 0; i < kParts; ++i) {
        if (parts[size_t(i)] == part)
            return i;
    }
    return -1;
}

void CIpAddressEdit::FocusPart(int index, bool atEnd)
{
    if (index < 0 || index >= kParts)
        return;
    QLineEdit* part = parts[size_t(index)];
    part->setFocus(Qt::OtherFocusReason);
    if (atEnd)
        part->end(false);
    else
        part->selectAll();
}

void CIpAddressEdit::PartEdited(int index)
{
    QLineEdit* part = parts[size_t(index)];
    const QString text = part->text();
    if (!text.isEmpty() && text.toInt() > 255)
        part->setText(QStringLiteral("255"));
    // A third digit completes the part.
    if (text.size() == 3 && part->cursorPosition() == 3)
        FocusPart(index + 1, false);
}

bool CIpAddressEdit::PasteAddress()
{
    // Compiled once. Whitespace around the address is allowed, and each part must have one to
    // three digits.
    static const QRegularExpression whole(
        QStringLiteral("^\\s*(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\s*$"));
    const QRegularExpressionMatch match = whole.match(QGuiApplication::clipboard()->text());
    if (!match.hasMatch())
        return false;
    for (int i = 0; i < kParts; ++i) {
        // Every part is checked before any is set, so a paste with a part above 255 changes
        // nothing.
        if (match.capturedView(i + 1).toInt() > 255)
            return false;
    }
    for (int i = 0; i < kParts; ++i)
        parts[size_t(i)]->setText(QString::number(match.capturedView(i + 1).toInt()));
    FocusPart(kParts - 1, true);
    return true;
}

bool CIpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = IndexOf(watched);
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* part = parts[size_t(index)];
    // A failed paste falls through, so the part's own paste runs, filtered by its validator.
    if (key->matches(QKeySequence::Paste) && PasteAddress())
        return true;
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // A separator ends a part that holds something.
        if (!part->text().isEmpty() && !part->hasSelectedText())
            FocusPart(index + 1, false);
        // The key is swallowed even when focus does not move, so a dot or space never reaches the
        // part.
        return true;
    case Qt::Key_Backspace:
        if (part->cursorPosition() == 0 && !part->hasSelectedText() && index > 0) {
            // Moves to the end of the previous part without deleting anything there.
            FocusPart(index - 1, true);
            return true;
        }
        break;
    case Qt::Key_Left:
        if (part->cursorPosition() == 0 && !part->hasSelectedText() && index > 0) {
            FocusPart(index - 1, true);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (part->cursorPosition() == part->text().size() && !part->hasSelectedText() && index + 1 < kParts) {
            FocusPart(index + 1, false);
            // FocusPart selected the whole next part; home without marking drops that selection
            // and puts the cursor at its start.
            parts[size_t(index + 1)]->home(false);
            return true;
        }
        break;
    default:
        // A digit typed at the end of a full part starts the next part.
        if (key->text().size() == 1 && key->text()[0].isDigit() && part->text().size() == 3 &&
            part->cursorPosition() == 3 && !part->hasSelectedText() && index + 1 < kParts) {
            FocusPart(index + 1, false);
            // FocusPart selected the next part, so the forwarded digit replaces its text rather
            // than being appended.
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(parts[size_t(index + 1)], &copy);
            return true;
        }
        break;
    }
    return QFrame::eventFilter(watched, event);
}
