#pragma once
// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C, a closed terminal) close the main form as
// the user would, so the program ends by its usual path: the close handlers run and the settings
// are saved, instead of the process dying on the spot. Open boxes, dialogs and menus are closed
// first, also a box shown while the main form is first being shown (before the message loop).
namespace platform {

// Call once from the main thread, after the QApplication exists.
void CloseMainFormOnTerminationSignals();

} // namespace platform
