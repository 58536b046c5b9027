#pragma once

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

// Saves the window, under a plain title bar, as NAME.png in the folder TOVICONF_SCREENSHOT_DIR names (the
// README's pictures: TOVICONF_SCREENSHOT_DIR=docs/screenshots). Nothing without it.
inline bool SaveScreenshot(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("TOVICONF_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    const QPixmap content = window.grab();
    constexpr int bar = 30;
    QImage image(content.width(), content.height() + bar, QImage::Format_ARGB32);
    image.fill(QColor(0xe8, 0xe8, 0xe8));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(12, 0, content.width() - 24, bar), Qt::AlignVCenter, window.windowTitle());
    painter.drawPixmap(0, bar, content);
    painter.end();
    return image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
