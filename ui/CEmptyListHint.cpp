/*
 * A label laid over a list view's viewport, shown only while the view's model has zero rows. The
 * constructor hooks row insertion, row removal, model reset and layout changes to Update. Update
 * resizes the label to the viewport and sets its visibility from the row count. An event filter on
 * the viewport resizes the label again whenever the viewport is resized.
 */
#include "ui/CEmptyListHint.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>

CEmptyListHint::CEmptyListHint(QAbstractItemView* view, const QString& text)
    : QLabel(text, view->viewport()), view(view)
{
    setObjectName(QStringLiteral("emptyListHint"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setMargin(12);
    setForegroundRole(QPalette::PlaceholderText);
    // Clicks and the context menu reach the list beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without this filter the label would keep its old size after the viewport grows or shrinks.
    view->viewport()->installEventFilter(this);
    // The model is read once, here, and dereferenced right away, so the view must already have
    // one.
    QAbstractItemModel* model = view->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &CEmptyListHint::Update);
    connect(model, &QAbstractItemModel::modelReset, this, &CEmptyListHint::Update);
    connect(model, &QAbstractItemModel::layoutChanged, this, &CEmptyListHint::Update);
    Update();
}

bool CEmptyListHint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view->viewport() && event->type() == QEvent::Resize)
        setGeometry(view->viewport()->rect());
    return QLabel::eventFilter(watched, event);
}

void CEmptyListHint::Update()
{
    setGeometry(view->viewport()->rect());
    // The label is resized even when it is hidden, so it appears at the right size once rows run
    // out.
    setVisible(view->model()->rowCount() == 0);
}
