#pragma once

class QString;

// Both programs keep Qt's own notes out of their standard error where they
// say nothing a clerk or a night run's journal can act on: the offscreen
// platform's note on XDG_RUNTIME_DIR and the font shaper's "OpenType support
// missing for ..." (once per face and script, whatever its indent). The
// program's messages and every other warning go through to the handler
// installed before.
// Called once, early in main().
void keepQtNotesQuiet();

// True for a note keepQtNotesQuiet() keeps back.
bool isQuietQtNote(const QString &message);
