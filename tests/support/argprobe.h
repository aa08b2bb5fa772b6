// The argument probe: a small program built with the tests that records the
// arguments and the open descriptors it was started with (see
// support/argprobe/argprobe.cpp), and helpers to read its record.
#pragma once
#include <string>
#include <vector>

namespace qvtest {

struct ProbeRecord {
    std::vector<std::string> args;  // argv[0] first
    std::vector<int> fds;           // descriptors open at the probe's start
};

// Copies the probe to path as an executable; with exitCode other than 0 the
// copy ends with that code. Its record will be path + ".rec".
void InstallArgProbe(const std::string& path, int exitCode = 0);

// Waits (up to 20 s) for the record of the probe installed at path: true and
// *out once it is there.
bool WaitForProbeRecord(const std::string& path, ProbeRecord* out);

// The descriptors among 0, 1 and 2 that this process has open: what a child
// is expected to keep.
std::vector<int> StandardFdsOpen();

// The ids of this process's children: running, or ended and not reaped.
std::vector<int> ChildProcesses();

// Waits (up to 20 s) until this process has no child left, neither running
// nor a zombie: true then.
bool WaitForNoChild();

}  // namespace qvtest
