// ZioBatchObj: the status file of a batch run (startdate, result, message,
// enddate) in the status directory.
#pragma once
#include "app/cmsioobj.h"

class ZioBatchObj : public CMSioObj {
public:
    explicit ZioBatchObj(const char* name);
    ~ZioBatchObj() override;

    virtual int SetDirectory(const char* dir);
};
