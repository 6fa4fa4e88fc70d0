#pragma once

#include <QString>

class ElidedLabel;
class QLineEdit;
class QMainWindow;
class QWidget;

// Every window of the program registers itself when it is created, so that
// IsFormLoaded and the "close all forms" check see the loaded windows in the
// order they were loaded. Registration ends when the window is destroyed.
void registerForm(QWidget *form);
int loadedFormCount();

// True when a loaded window other than the main window (frmMain) has the
// given name, ignoring letter case.
bool IsFormLoaded(const QString &name);

// Selects the whole text, so the next typed character replaces it.
void SelectAllText(QLineEdit *box);

// Centres a child window of the main window in the main window's client area.
void CenterForm(QWidget *window);

// A short note in the status bar of the main window holding the widget
// (what a lookup found, what a run wrote), beside the session's panels. It
// stays until the next note, or a minute.
void showStatusNote(QWidget *from, const QString &text);
QString statusNote(QWidget *from);
// A note about the slips of one unit and product: it stays only while the
// session works on them (see dropStaleStatusNote).
void showSetNote(QWidget *from, const QString &text, const QString &unitCode, const QString &productCode);
// Clears a note about another unit or product than the session's, once the
// session has moved on.
void dropStaleStatusNote(QWidget *from);
// The note's place in a main window's status bar, made on first use: after
// the panels added before it, in the room they leave, a long note cut with
// "…" and shown whole as its tool tip.
ElidedLabel *statusNoteLabel(QMainWindow *main);
