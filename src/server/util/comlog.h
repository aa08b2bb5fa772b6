// The com log: one process-wide target to which every layer appends
// time-stamped lines, and the per-id logs.
#pragma once
#include <cstddef>

void comLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As comLog, for a text that is already formatted: the stamp, a blank and the
// first length bytes of text, whatever their length (comLog cuts a message
// at kComLogMessageMax bytes). For writers whose text must reach the file
// whole, such as the error-log flush.
void comLogText(const char* text, size_t length);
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
