// Starting a program and waiting for it. A program is started from an
// argument array whose first entry is its absolute path, never through a
// shell; it gets this process's environment and standard streams, and no
// other descriptor (every file the program opens is close-on-exec).
#pragma once

namespace platform {

// 0 and *pid when started; -errno when not (-EINVAL for a missing argument
// or a program path that is not absolute).
int StartProcess(const char* const* argv, int* pid);

// Waits without time limit for pid to end. 0 and *exitCode (a child ended
// by a signal gives 128 + the signal number); -errno when it cannot be read.
int WaitProcess(int pid, int* exitCode);

// Gives up a child that nobody will wait for; it is reaped once it has ended
// (checked on every later start and detach), so no zombie lingers.
void DetachProcess(int pid);

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process (a batch whose standard output is closed
// still finishes its run). Programs started later get the default handling
// back (StartProcess).
void IgnoreBrokenPipe();

}  // namespace platform
