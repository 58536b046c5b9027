/*
 * Converts the main window's saved rectangle to and from its settings text, and moves a rectangle
 * that leaves the screen back onto it. The three functions share no state.
 */
#include "app/CWindowPlacement.h"

#include <QRegularExpression>

// Rectangles are kept as left, top, right, bottom with right and bottom exclusive, as saved.
QString CWindowPlacement::Format(const QRect& rect)
{
    // A rectangle at 10,20 that is 100 wide and 50 high gives "10,20,110,70", and Parse turns that
    // back into the same size.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(rect.left())
        .arg(rect.top())
        .arg(rect.left() + rect.width())
        .arg(rect.top() + rect.height());
}

std::optional<QRect> CWindowPlacement::Parse(const QString& text)
{
    // Only the start is anchored, so any text after the fourth number is ignored.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*([-+]?\d+)\s*,\s*([-+]?\d+)\s*,\s*([-+]?\d+)\s*,\s*([-+]?\d+))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int left = match.captured(1).toInt();
    const int top = match.captured(2).toInt();
    const int right = match.captured(3).toInt();
    const int bottom = match.captured(4).toInt();
    return QRect(left, top, right - left, bottom - top);
}

QRect CWindowPlacement::Corrected(const QRect& saved, const QRect& screen)
{
    QRect rect = saved;
    const int screenRight = screen.left() + screen.width();
    const int screenBottom = screen.top() + screen.height();
    if (rect.left() < screen.left() || rect.left() + rect.width() > screenRight)
        rect.moveLeft(0);
    if (rect.top() < screen.top() || rect.top() + rect.height() > screenBottom)
        rect.moveTop(0);
    return rect;
}
