// ChatComExecScheduler: the chat application's runner of the suite's
// scheduler batch program, made by the application object's NewScheduler.
#pragma once
#include "batch/appcomexecscheduler.h"

class ChatComExecScheduler : public AppComExecScheduler {
public:
    // The scheduler program's file name in the home directory.
    static constexpr char kProgramName[] = "chatBatScheduler";
    static constexpr char kStatusName[] = "status/scheduler/status";
    static constexpr char kCgiStatusName[] = "status/scheduler/status_cgi";
    // The login user type whose result files are read.
    static constexpr char kReadingUserType[] = "i";

    ChatComExecScheduler();
    ~ChatComExecScheduler() override;

    // 0 at once, nothing read, while the application object holds a login
    // user whose type is not exactly "i"; otherwise AppComExec::ReadResult.
    int ReadResult(const char* name, CQ5String* value) override;
    const char* GetProgramName() override { return kProgramName; }
    const char* GetStatusName() override { return kStatusName; }
    const char* GetCgiStatusName() override { return kCgiStatusName; }
};
