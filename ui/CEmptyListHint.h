#pragma once

#include <QLabel>

class QAbstractItemView;

// What to do when a list is empty, written across the list's area while its model has no rows, and gone
// as soon as one arrives.
class CEmptyListHint : public QLabel
{
    Q_OBJECT

public:
    // The hint belongs to `view`'s viewport; the view must have its model.
    CEmptyListHint(QAbstractItemView* view, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    QAbstractItemView* view;
};
