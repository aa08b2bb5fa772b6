// The time log: a stack of timed sections of the run, written to `timelog`.
#pragma once

void comTimeLogStart();
void comTimeLogEnd(const char* format, ...) __attribute__((format(printf, 1, 2)));
