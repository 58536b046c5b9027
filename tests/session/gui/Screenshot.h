#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Saves the widget's picture into the folder named by TOVICONF_SCREENSHOT_DIR (the README's pictures are
// made so); without it nothing is written.
inline bool SaveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("TOVICONF_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    return widget.grab().save(QDir(folder).filePath(name));
}
