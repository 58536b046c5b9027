/*
 * Builds a dismissable warning strip: an icon, a wrapping selectable label and a Dismiss button in
 * one row, hidden until ShowOnce gives it a message. The keys ShowOnce has seen stay in a set for
 * the widget's whole life, so each key is shown at most once.
 */
#include "app/CWarningBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

CWarningBar::CWarningBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("warningBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xFF, 0xF3, 0xC4));
    colours.setColor(QPalette::WindowText, QColor(0x40, 0x30, 0x00));
    setPalette(colours);

    icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    text = new QLabel(this);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dismiss = new QToolButton(this);
    dismiss->setText(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Hide this warning"));
    dismiss->setAutoRaise(true);
    // Dismiss only hides the bar. The key stays recorded, so ShowOnce with the same key returns
    // false afterwards.
    connect(dismiss, &QToolButton::clicked, this, &QWidget::hide);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 3, 3);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    hide();
}

bool CWarningBar::ShowOnce(const QString& key, const QString& message)
{
    if (shown.contains(key))
        return false;
    shown.insert(key);
    // A new key replaces whatever message the bar held before.
    text->setText(message);
    show();
    return true;
}

QString CWarningBar::Text() const
{
    return text->text();
}
