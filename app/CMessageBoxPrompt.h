#pragma once

#include "platform/COperatorPrompt.h"

class QWidget;

// The operator prompt of the desktop program: message boxes with the text alone.
class CMessageBoxPrompt : public COperatorPrompt
{
public:
    explicit CMessageBoxPrompt(QWidget* parent = nullptr) : parent(parent) {}

    void ShowMessage(const QString& text, Icon icon = Icon::Information) override;
    void ShowCaptionedMessage(const QString& text, const QString& caption, Icon icon) override;
    bool Confirm(const QString& text) override;

private:
    QWidget* parent;
};
