#pragma once

#include "platform/COperatorPrompt.h"

#include <QString>

class QWidget;

// The operator prompt of the desktop program: message boxes with the text alone, captioned with the
// program name once it is known (the application name before).
class CMessageBoxPrompt : public COperatorPrompt
{
public:
    explicit CMessageBoxPrompt(QWidget* parent = nullptr) : parent(parent) {}

    void ShowMessage(const QString& text, Icon icon = Icon::Information) override;
    void ShowCaptionedMessage(const QString& text, const QString& caption, Icon icon) override;
    bool Confirm(const QString& text) override;

    void SetCaption(const QString& text) { caption = text; }

private:
    QString Caption() const;

    QWidget* parent;
    QString caption;
};
