// The console writer of the batch programs: usage text, start-up errors,
// lock failures. Output goes to standard output unless a replacement stream
// is set; with the Shift_JIS switch on, UTF-8 text is converted first.
#pragma once
#include <cstdio>

// 0; -1 when a conversion buffer cannot be had.
int comConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The process-wide switches, off and none at start; nothing in the program
// sets them (tests and tools may). A replacement stream wins over the switch.
void comConsoleSetStream(FILE* stream);
void comConsoleSetShiftJis(bool on);
