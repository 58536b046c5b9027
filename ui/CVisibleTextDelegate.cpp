/*
 * Shows string cells and string tooltips with hidden characters made visible, and leaves other
 * values to the base delegate. displayText passes each non-empty string through IsolatedText, and
 * helpEvent builds its tooltip through ToolTipText and shows it itself.
 */
#include "ui/CVisibleTextDelegate.h"

#include "base/TextUtil.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

QString CVisibleTextDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.typeId() != QMetaType::QString)
        return QStyledItemDelegate::displayText(value, locale);
    const QString text = value.toString();
    // An empty string is returned as it is, without IsolatedText.
    return text.isEmpty() ? text : IsolatedText(text);
}

QString CVisibleTextDelegate::ToolTipText(const QString& text)
{
    if (text.isEmpty())
        return text;
    // The pre-wrap style keeps the line breaks and spaces that VisibleText lays out, and escaping
    // keeps any tag in the text as text.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") +
           VisibleText(text, VisibleMarks::CodePoint, VisibleLayout::Lines).toHtmlEscaped() +
           QStringLiteral("</p>");
}

bool CVisibleTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QVariant tip = index.data(Qt::ToolTipRole);
    if (tip.typeId() != QMetaType::QString)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = ToolTipText(tip.toString());
    QToolTip::showText(event->globalPos(), text, view, option.rect); // an empty text hides the tooltip
    // The event is accepted only when a tooltip was shown, so an empty one counts as unhandled.
    event->setAccepted(!text.isEmpty());
    return !text.isEmpty();
}
