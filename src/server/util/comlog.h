// The com log: one process-wide target to which every layer appends
// time-stamped lines, and the per-id logs.
#pragma once

void comLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int comLogById(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));
int comLogIdRegister(int id, const char* path);
void comLogIdFree();

// The switch and the target path. Owners that redirect the log save both
// with comLogGetTarget and put them back with comLogSetTarget.
void comLogSetTarget(bool on, const char* path);
bool comLogIsOn();
const char* comLogGetPath();
