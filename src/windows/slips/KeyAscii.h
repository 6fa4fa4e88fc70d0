#pragma once

class QKeyEvent;

// The character code a key press hands to a text box, as the key handlers of
// the windows read it: 13 for Enter, 8 for Backspace, 27 for Escape, 22 for
// Ctrl+V, otherwise the code of the typed character. -1 for keys that type
// nothing (arrows, function keys, Tab, Delete, Shift+Insert), which no key
// filter sees.
int keyAscii(const QKeyEvent *event);
