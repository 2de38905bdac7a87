// The updater's process entry as a function, so that a test harness can run
// the same start-up with its own window stand-in.
#pragma once

// Log set-up, the two named mutexes and the application run; returns the exit
// code (0 when the application ran, -1 otherwise).
int UpdaterMain(int argc, char** argv);
