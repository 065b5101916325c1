#pragma once
// Ctrl-C and SIGTERM as a request to stop: the command stops the sound or
// removes its half-written file first. POSIX signals: umxtool's alone.

// Ctrl-C and SIGTERM set a flag instead of ending the process; a second
// one ends it at once, with status 130.
void CatchInterrupts();
bool Interrupted();

// Blocks Ctrl-C and SIGTERM in this thread and in every thread started after
// this (the audio threads), so that they reach the process only inside
// WaitUnlessInterrupted, which returns at once when one arrives.
void BlockInterrupts();
void WaitUnlessInterrupted(int milliseconds);
