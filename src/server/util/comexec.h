// The process runner: starts a companion program, optionally waiting for it.
#pragma once
#include <cstddef>

// Bytes of the command line, its terminating zero included.
const size_t kComExecCommandLineMax = 4096;

// args: a null-terminated array; args[0] is the program's absolute path.
// 0 started (and, with wait, ended with exit code 0); -1 not started
// (*sysError = the system's error number); -2 ended with a non-zero exit
// code (in *exitCode) or its exit code could not be read (*sysError set).
int comExecProcess(const char* const* args, bool wait, int* exitCode, int* sysError);

// The command line of args: every argument followed by one blank. Its
// length, or -1 when it would not fit kComExecCommandLineMax bytes (out then
// holds ""). out needs kComExecCommandLineMax bytes.
int comExecCommandLine(const char* const* args, char* out);
