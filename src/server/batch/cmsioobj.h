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
    // Reads the file into the items without lock file, '=' between name and
    // value: WQFileIO's code (-16 when the file is missing).
    int ReadWithoutLock();

protected:
    WQString name_;
    WQString dir_;
};
