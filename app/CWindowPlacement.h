#pragma once

#include <QRect>
#include <QString>
#include <optional>

// The main window's saved rectangle, "left,top,right,bottom" in screen coordinates: its client area, saved
// and restored as the same thing.
class CWindowPlacement
{
public:
    static QString Format(const QRect& rect);
    // The rectangle when the text scans as four numbers; none otherwise.
    static std::optional<QRect> Parse(const QString& text);
    // A rectangle that sticks out of the virtual screen (all monitors) keeps its size and moves to
    // x = 0 (left or right edge outside) and y = 0 (top or bottom edge outside).
    static QRect Corrected(const QRect& saved, const QRect& virtualScreen);
};
