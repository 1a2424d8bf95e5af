#pragma once
// The program's start: one instance per user, the main window run as a modal dialog.

#include <QString>

#include <functional>

class CSingleInstanceLock;
class CTarnwick_MFCDlg;

// Text shown when a second copy is started.
extern const char* const kAlreadyRunningText; // "Lumetra Didoはすでに起動しています。"

// Sets the names that place the configuration and data folders.
void SetApplicationNames();

// Makes Qt's own texts (the standard buttons, the file dialog) Japanese, whatever the user's
// locale: the program speaks Japanese. Loads Debian's Qt translations once; false when they are
// not installed (the texts then stay English).
bool InstallQtTranslations();

// Takes the single-instance lock; when another copy holds it, tells the user and returns false.
bool AcquireSingleInstance(CSingleInstanceLock& lock);

// Runs the window (its modal loop and closing work) while `lock` is held. A job's worker may still
// be stuck in a read of a vanished medium then: the window and its settings are gone, so the lock
// is let go at once, for the program to start again; a worker that has not returned within the
// progress dialog's wait limit may never return (a hard network mount), and with nothing left to
// write the process ends (SetProcessEnd).
void RunWindow(CTarnwick_MFCDlg& window, CSingleInstanceLock& lock);

// What ends the process when a stuck worker keeps it from ending; tests stand in for it (an empty
// function restores the real end).
void SetProcessEnd(std::function<void()> end);

// The whole run after the QApplication exists: lock, main window, modal loop. A medium path
// (the command line's `lumetra-dido PATH`) is opened as if chosen in the folder chooser once the
// window runs. Returns the process exit code (0; 1 when another copy runs).
int RunApplication(const QString& mediumPath = QString());
