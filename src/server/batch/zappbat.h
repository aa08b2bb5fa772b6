// ZAppBat: the frame of the suite's batch programs: options, the status file
// and its run-long lock, and the report of a failed run.
#pragma once
#include <memory>

#include "batch/cmsapp.h"
#include "util/wqfileio.h"
#include "util/wqioobj.h"
#include "util/wqnvlist.h"
#include "util/wqstring.h"

class ZioBatchObj;

class ZAppBat : public CMSApp {
public:
    ZAppBat();
    ~ZAppBat() override;

    int Init(int argc, char** argv) override;
    void Exit(int code) override;
    int GetHomeDir(char* out) override;
    int OpenDB() override;
    int End(int code) override;

    virtual int PrintError(int code);
    virtual int OpenStatusObject();
    virtual void CloseStatusObject();
    virtual int ParseOptions(int argc, char** argv, const char* const* names, const unsigned char* required);
    virtual int CheckHomeDir();
    virtual const char* GetHomeCheckFile();
    virtual int SetStatusDirFromOption();
    virtual int WriteStart();
    virtual void WriteResult(int code);
    virtual int ParseArgs(int argc, char** argv);
    virtual int ApplyLoginOptions();
    virtual int PrepareListDir(char* out, int outSize);
    virtual int CheckWritable(const char* optionName, const char* path, bool keepLock);

    // Option lookup: 1 found (value set), 0 not found, anything else an error.
    int FindOption(const char* name, const char** value);

    ZioBatchObj* StatusObject() const { return statusObj_.get(); }

protected:
    // Loads the trace configuration, starts its clock and hooks it to the
    // connection's statements.
    int StartDelayTrace();
    // The line of a status object asked for while there is no status
    // directory.
    static void ReportNoStatusDir();

    WQString listFileName_;
    WQString usage_;
    WQNVList options_;
    // Holds the status file's lock from WriteStart until this object is
    // destroyed.
    WQFileIO statusWriter_;
    std::unique_ptr<ZioBatchObj> statusObj_;
    WQString statusDir_;
    WQString statusName_;
    unsigned char delayTrace_ = 0;
};
