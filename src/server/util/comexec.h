// The process runner: starts a companion program, optionally waiting for it.
//
// The program is started from args as an argument array (args[0], its
// absolute path, first): no shell and no PATH search stand between, each
// entry reaches the program as one argument, and the program keeps only the
// descriptors 0, 1 and 2 of this process (platform/pprocess.h).
#pragma once
#include <cstddef>

// Bytes of the command line, its terminating zero included.
const size_t kComExecCommandLineMax = 4096;

// args: a null-terminated array; args[0] is the program's absolute path.
// *exitCode and *sysError start at 0. 0: started (and, with wait, ended
// with exit code 0). comcode::kFailed (-1): nothing runs (*sysError = the
// system's error number: E2BIG when the command line of args would not fit
// kComExecCommandLineMax bytes, EINVAL for a missing or relative program,
// else the exec's error). comcode::kProgramFailed (-2), only with wait: the
// program ended with a non-zero exit code (*exitCode; a program ended by a
// signal gives 128 + the signal number), or its end could not be read
// (*sysError set).
// The wait has no time limit; without wait the program is reaped when it
// ends, so it leaves no zombie.
int comExecProcess(const char* const* args, bool wait, int* exitCode, int* sysError);

// The command line of args: every argument followed by one blank. Its
// length, or -1 when it would not fit kComExecCommandLineMax bytes (out then
// holds ""). out needs kComExecCommandLineMax bytes.
int comExecCommandLine(const char* const* args, char* out);
