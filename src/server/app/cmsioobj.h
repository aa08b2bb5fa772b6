// CMSioObj: an io object with a file name and a directory. Objects created
// with the default directory live in the application object's data
// directory (AppContext::GetDBDirData; empty while there is none).
//
// The application object itself, its status, trace and language-list files
// and the language directories' objects (CMSioObjMsg) build on it.
#pragma once
#include "util/wqioobj.h"
#include "util/wqstring.h"

class CMSioObj : public WQioObjList {
public:
    CMSioObj();
    ~CMSioObj() override;

    // The directory joined with the name: 0, -99 without a name, -11 when
    // the path does not fit out (or its 1024 bytes).
    int GetPath(char* out, int outSize) override;
    virtual int SetName(const char* name, bool clearDir);
    // -99 while there is no name.
    virtual int GetName(char* out, int size);
    virtual const char* GetDir();
    // Reads the file into the items without lock file, '=' between name and
    // value: WQFileIO's code (-16 when the file is missing).
    int ReadWithoutLock();

protected:
    WQString name_;
    WQString dir_;
};
