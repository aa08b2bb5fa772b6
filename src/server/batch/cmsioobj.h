// CMSioObj: an io object with a file name and a directory. Objects created
// with the default directory live in the application object's data directory.
#pragma once
#include "util/wqioobj.h"
#include "util/wqstring.h"

class CMSioObj : public WQioObjList {
public:
    CMSioObj();
    ~CMSioObj() override;

    int GetPath(char* out, int outSize) override;
    virtual int SetName(const char* name, bool clearDir);
    virtual int GetName(char* out, int size);
    virtual const char* GetDir();

protected:
    WQString name_;
    WQString dir_;
};
