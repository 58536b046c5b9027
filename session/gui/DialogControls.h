#pragma once

#include <QWidget>

class CGBCGPEdit;

// Small helpers the session dialogs share.
namespace DialogControls {

// The widget with its control number in the "controlId" property.
template <typename Widget> Widget* Numbered(Widget* widget, int id)
{
    widget->setProperty("controlId", id);
    return widget;
}

// A masked single-line edit of at most 64 characters.
CGBCGPEdit* PasswordEdit(QWidget* parent, int id, int maxLength = 64);

} // namespace DialogControls
