// AppComExec: the runner of a companion batch program of the suite. It
// starts the program, which lives in the home directory, with "-h", the
// program's directory and a list of options, and it reads and writes the
// key=value status files through which such programs report their result
// ("result", and "startdate" in the application time zone). Status file
// names are relative to the data directory.
#pragma once
#include "data/cq5string.h"
#include "util/wqnvlist.h"

class AppComExec {
public:
    // Option pairs that Exec hands on at most.
    static constexpr int kMaxOptionPairs = 127;
    // Bytes of the program's directory after "-h", its zero byte included.
    static constexpr int kDirSize = 2048;

    AppComExec();
    AppComExec(const AppComExec&) = delete;
    AppComExec& operator=(const AppComExec&) = delete;
    // Virtual: the application object makes runners (NewScheduler) and
    // deletes them through this base (FreeObject).
    virtual ~AppComExec();

    // Reads "result" of the status file name into *value (none when the
    // file has no "result"), trying its lock once without waiting.
    // batchcode::kResultRead when read, and also for a missing name or file
    // (then *value is untouched); the busy result when another process holds
    // the lock; batchcode::kResultUnreadable on any other failure.
    virtual int ReadResult(const char* name, CQ5String* value);
    // Writes the status file name with "result" = code and "startdate" =
    // now in the application time zone, its directory made when missing,
    // trying its lock once without waiting; then flushes the error log with
    // the result line "ERROR[exec]". Nothing for a missing name. 0, or the
    // code of the failed path or write.
    virtual int WriteResult(const char* name, int code);
    // Starts GetProgramName from the home directory with "-h", the
    // program's directory and then, in order, the name and value of each
    // item of options up to the first item without name or value (options
    // null: the runner's own list); waits for its end when the wait flag is
    // set. 0; batchcode::kMissing without program name or with more than
    // kMaxOptionPairs pairs (nothing is started); batchcode::kProgramNotRun
    // when the program did not start or, waited for, ended other than with
    // exit code 0.
    virtual int Exec(WQNVList* options);
    // Adds the program's fixed options to list: 0 (none here).
    virtual int AddOptions(WQNVList* list);
    // The program's file name and the two status file names; nullptr when
    // empty.
    virtual const char* GetProgramName();
    virtual const char* GetStatusName();
    virtual const char* GetCgiStatusName();

    WQNVList* Options() { return &options_; }
    int BusyResult() const { return busyResult_; }
    void SetBusyResult(int result) { busyResult_ = result; }
    bool Wait() const { return wait_ != 0; }
    void SetWait(bool wait) { wait_ = wait ? 1 : 0; }

protected:
    CQ5String programName_;
    CQ5String statusName_;
    CQ5String cgiStatusName_;
    WQNVList options_;
    int busyResult_ = 0;
    int wait_ = 0;
};
