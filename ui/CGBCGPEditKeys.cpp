/*
 * Maps a key press to one of the edit control's own actions, and tells which of those actions can
 * change the text.
 */
#include "ui/CGBCGPEditKeys.h"

CGBCGPEditKeys::Action CGBCGPEditKeys::ActionFor(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is dropped so the keypad Delete key maps like the main one.
    modifiers &= ~Qt::KeypadModifier;
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return Action::None;
    // Checked before the Ctrl test, so Delete alone, with Shift or with Ctrl all give Delete.
    if (key == Qt::Key_Delete)
        return Action::Delete;
    if (!(modifiers & Qt::ControlModifier))
        return Action::None;
    switch (key) {
    case Qt::Key_A:
        return Action::SelectAll;
    case Qt::Key_C:
        return Action::Copy;
    case Qt::Key_V:
        return Action::Paste;
    case Qt::Key_X:
        return Action::Cut;
    case Qt::Key_Z:
        return Action::Undo;
    default:
        return Action::None;
    }
}

bool CGBCGPEditKeys::Modifies(Action action)
{
    return action == Action::Paste || action == Action::Cut || action == Action::Undo ||
           action == Action::Delete;
}
