#pragma once

#include <QString>

class QWidget;

// Shows what the program waits for when a statement of its connection takes
// more than a moment: "Waiting for the server: reading circ_slip (5 s, at
// most 120 s)" in the main window's status bar, or, before the main window
// is there, on a line the window in front makes room for below its
// controls. The busy pointer alone does not say what the program waits for,
// nor that it will stop.
void installWaitNotice();

// The text shown now in the window's notice line (empty when none), for tests.
QString waitNoticeText(QWidget *window);
