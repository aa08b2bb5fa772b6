/*
 * Starts a program from an argument array and reports the outcome as a return code plus an exit
 * code and a system error. The joined command line is built first, so an oversized call is refused
 * before anything starts. A started process is then either detached or waited for.
 */
#include "util/comexec.h"

#include <cerrno>
#include <cstring>

#include "platform/pprocess.h"
#include "util/comcodes.h"

int comExecCommandLine(const char* const* args, char* out) {
    if (!out) return comcode::kFailed;
    out[0] = 0;
    if (!args) return comcode::kFailed;
    size_t len = 0;
    for (const char* const* a = args; *a; ++a) {
        size_t n = strlen(*a);
        // The 1 stands for the blank, and >= leaves room for the zero: as first argument 4094
        // bytes fit (4095 < 4096), while 4095 bytes are refused.
        if (len + n + 1 >= kComExecCommandLineMax) {
            out[0] = 0;
            return comcode::kFailed;
        }
        memcpy(out + len, *a, n);
        out[len + n] = ' ';
        len += n + 1;
        out[len] = 0;
    }
    return static_cast<int>(len);
}

int comExecProcess(const char* const* args, bool wait, int* exitCode, int* sysError) {
    int ignoredCode = 0;
    int ignoredError = 0;
    if (!exitCode) exitCode = &ignoredCode;
    if (!sysError) sysError = &ignoredError;
    *exitCode = 0;
    *sysError = 0;
    if (!args || !args[0]) {
        *sysError = EINVAL;
        return comcode::kFailed;
    }
    // The command line is not run through anything; it is built only so that
    // a call the suite's limit refuses is refused here too.
    char line[kComExecCommandLineMax];
    if (comExecCommandLine(args, line) < 0) {
        *sysError = E2BIG;
        return comcode::kFailed;
    }
    int pid = 0;
    int r = platform::StartProcess(args, &pid);
    if (r < 0) {
        *sysError = -r;
        return comcode::kFailed;
    }
    if (!wait) {
        platform::DetachProcess(pid);
        return 0;
    }
    int code = 0;
    r = platform::WaitProcess(pid, &code);
    if (r < 0) {
        *sysError = -r;
        return comcode::kProgramFailed;
    }
    if (code != 0) {
        *exitCode = code;
        return comcode::kProgramFailed;
    }
    return 0;
}
