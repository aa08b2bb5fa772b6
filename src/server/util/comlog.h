// The com log: one process-wide target to which every layer appends
// time-stamped lines, and the per-id logs.
#pragma once
#include <cstddef>

// Appends one stamped line to the com-log path when the switch is on; a
// symbolic link at the path is not followed. 0 once the line is in the
// file; otherwise the line is lost and a negative value says so (-99 for
// the switch off or no path, else the -errno of the open or the write, or
// -2 without memory): a caller that only logs ignores it.
int comLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As comLog, for a text that is already formatted: the stamp, a blank and the
// first length bytes of text, whatever their length (comLog cuts a message
// at kComLogMessageMax bytes). For writers whose text must reach the file
// whole, such as the error-log flush.
int comLogText(const char* text, size_t length);
// Whether a com-log line could be written to path now: the file is opened
// as a line's write opens it (made when missing, a link refused) and closed
// again, nothing written.
bool comLogCanWrite(const char* path);
int comLogById(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));
int comLogIdRegister(int id, const char* path);
void comLogIdFree();

// The switch and the target path. Owners that redirect the log save both
// with comLogGetTarget and put them back with comLogSetTarget.
void comLogSetTarget(bool on, const char* path);
bool comLogIsOn();
// The current path; valid until the next comLogSetTarget, so a caller that
// saves it keeps a copy.
const char* comLogGetPath();

// The comfile log hook: when installed, the directory and lock helpers also
// pass each of their com-log diagnostics to it as (format, source "comfile",
// line number, the values...), whether or not the com log is on. None at
// start; nothing in this program installs one.
using ComFileLogHook = void (*)(const char* format, const char* source, int line, ...);
void comSetFileLogHook(ComFileLogHook hook);
ComFileLogHook comGetFileLogHook();

// Limits of the logs: a message is cut to kComLogMessageMax bytes; a
// registered per-id path holds at most kComLogIdPathMax bytes.
const int kComLogMessageMax = 8191;
const int kComLogIdPathMax = 511;
