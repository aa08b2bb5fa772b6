// AppComExecScheduler: the runner of the suite's scheduler batch program; it
// hands the program its interval option.
#pragma once
#include "batch/appcomexec.h"

class AppComExecScheduler : public AppComExec {
public:
    AppComExecScheduler();
    ~AppComExecScheduler() override;

    // Adds "-i" with the value "5": 0, or batchcode::kNoMemory.
    int AddOptions(WQNVList* list) override;
};
