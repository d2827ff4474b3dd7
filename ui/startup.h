// The program's start-up: the shared semaphores, the window system, the application name, the
// string-table check, the main window, the event loop and the exit code.
#pragma once

namespace corvina {

// Runs Corvina; returns the process exit code: 0 after the window has closed, 1 when start-up
// failed (a low beep when the window system cannot start, IDM_INIT_FAILED or IDM_MAIN_WINDOW_FAILED
// where it applies).
// Files named on the command line become the play list and play; when a Corvina of this user
// already runs, they go to its window instead and this one returns 0 at once.
int RunCorvina(int argc, char** argv);

// The low beep of a failed start: a console tone where the terminal allows one, else the
// terminal bell.
void LowBeep(unsigned frequencyHz, unsigned milliseconds);

}  // namespace corvina
