#pragma once
// SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C, a closed terminal) close the main form as
// the user would, so the program ends by its usual path: the close handlers run and the settings
// are saved, instead of the process dying on the spot.
namespace platform {

// Call once from the main thread, after the QApplication exists.
void CloseMainFormOnTerminationSignals();

} // namespace platform
