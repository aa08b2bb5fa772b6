// Starting a program and waiting for it.
//
// A program is started from an argument array whose first entry is its
// absolute path: never through a shell, never looked up through PATH, and
// each entry reaches the program as one argument, byte for byte. The program
// gets this process's environment, default signal handling with an empty
// signal mask, and the descriptors 0, 1 and 2 only: every other descriptor
// of this process (a held lock file among them) is closed in the child,
// whether it was opened close-on-exec or not.
#pragma once

namespace platform {

// 0 and *pid once the program runs: a program that cannot be executed (no
// such file, no execute right, no executable format) is not started and
// gives -errno from the exec (-ENOENT, -EACCES, -ENOEXEC, ...). -EINVAL for
// a missing argument or a program path that is not absolute.
int StartProcess(const char* const* argv, int* pid);

// Waits without time limit for pid to end (a signal caught meanwhile does
// not end the wait). 0 and *exitCode (a child ended by a signal gives 128 +
// the signal number); -errno when its end cannot be read (-ECHILD: not a
// child of this process, or already reaped).
int WaitProcess(int pid, int* exitCode);

// Gives up a child that nobody will wait for. It is reaped as soon as it
// ends, so no zombie is left while this process lives; its exit code is
// dropped.
void DetachProcess(int pid);

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process (a batch whose standard output is closed
// still finishes its run). Programs started later get the default handling
// back (StartProcess).
void IgnoreBrokenPipe();

// This process's id.
int CurrentProcessId();
// False only when no process of that id exists (kill(pid, 0) gives ESRCH);
// a process that may not be signalled, a zombie not yet reaped, and an
// unrelated process that took the id again all count as alive. False for an
// id below 1.
bool ProcessMayBeAlive(int pid);

}  // namespace platform
