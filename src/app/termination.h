#pragma once
// Ends the program the normal way when the system asks it to (SIGTERM, SIGINT, SIGHUP on
// POSIX: logout, shutdown, Ctrl+C): all windows are closed, the event loop ends and the
// services are torn down in order, so the run log still gets its last line.

void InstallTerminationHandler();
