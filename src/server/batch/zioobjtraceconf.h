// ZioObjTraceConf: the delay-trace configuration "log.conf" of the data
// directory and the trace lines collected while a run lasts. The lines reach
// their file only when the run took at least tracelimitsec seconds.
//
// Keys of "log.conf": tracedelday (30), tracelimitsec (10), traceinvalid
// (only 1 switches tracing off), errordelday (14). The day counts are only
// reported here; nothing is deleted.
#pragma once
#include <cstdint>

#include "app/cmsioobj.h"
#include "util/wqstring.h"

class ZioObjTraceConf : public CMSioObj {
public:
    static constexpr char kFileName[] = "log.conf";
    static constexpr int kDefaultTraceDelDay = 30;
    static constexpr int kDefaultTraceLimitSec = 10;
    static constexpr int kDefaultErrorDelDay = 14;
    // The directory part of a flush path: at most this many bytes.
    static constexpr int kDirMax = 1022;

    ZioObjTraceConf();
    ~ZioObjTraceConf() override;

    // Keeps the item, then takes the integer value of a known key: 0, or -10
    // when the item cannot be kept.
    int SetValue(const char* name, const char* value, const char* section) override;

    // Starts the clock of the run (unless tracing is off).
    virtual void Start();
    // Appends "<local stamp> <text>\n" to the buffer: 0, or -10 out of memory.
    virtual int AddLine(const char* text);
    // Writes "[<ms>]msec" and the buffer to path once the run has lasted
    // tracelimitsec seconds; before that the buffer is kept.
    virtual void Flush(const char* path);
    virtual int GetTraceDelDay();
    virtual int GetErrorDelDay();

    int GetTraceLimitSec() const { return tracelimitsec_; }
    bool IsTraceInvalid() const { return traceinvalid_; }
    bool IsStarted() const { return startMsec_ != 0; }
    const char* Buffer() const { return buffer_.Get(); }

private:
    int tracedelday_ = kDefaultTraceDelDay;
    int tracelimitsec_ = kDefaultTraceLimitSec;
    bool traceinvalid_ = false;
    int errordelday_ = kDefaultErrorDelDay;
    WQString buffer_;
    int64_t startMsec_ = 0;  // 0: not started
};
