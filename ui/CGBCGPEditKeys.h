#pragma once

#include <Qt>

// The keys CGBCGPEdit takes for itself before the underlying Qt editor sees them.
// Kept apart from the widget so the table can be checked without a display.
class CGBCGPEditKeys
{
public:
    enum class Action
    {
        None, // not ours: the Qt editor handles the key
        SelectAll,
        Copy,
        Paste,
        Cut,
        Undo,
        Delete,
    };

    // Ctrl+A/C/V/X/Z and Delete (with any of Ctrl or Shift). Combinations with Alt are left to the editor,
    // as are all other keys.
    static Action ActionFor(int key, Qt::KeyboardModifiers modifiers);

    // Whether the action may change the text, and so does nothing on a read-only control.
    static bool Modifies(Action action);
};
