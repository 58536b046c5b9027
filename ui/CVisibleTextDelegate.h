#pragma once

#include <QStyledItemDelegate>

// Draws the texts of a list as IsolatedText: a character that would act on the text around it instead of
// showing itself (a bidirectional override in a device name) is shown as a mark ("⟨U+202E⟩"), and each cell's
// text is isolated, so a name of a right-to-left script cannot reorder what follows it. Only what is drawn
// changes: the model's texts, its sorting, filters and copies keep what the device sent. Tooltips are shown
// the same way, as plain text (never as markup a device could send). The lists that show device texts
// (machines, runner rows, the journal) use it, or a delegate derived from it.
class CVisibleTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    // A cell's tooltip as the tooltip shows it: marks for the hidden characters, line breaks kept, as
    // escaped rich text so that a tag in it stays text. Empty when the cell has none.
    static QString ToolTipText(const QString& text);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
