// CXioLocaleWord: the page words of one language, the TAB-separated word
// files of the suite's pages and error pages under the page directory:
// "lang/<name>" for the common-language files (names holding "comlang"),
// "lang/<language id>/<name>" for the others. Every file is read once, into
// the same item list.
#pragma once
#include "app/cmsioobj.h"
#include "util/wqnvlist.h"
#include "util/wqstring.h"

class CXioLocaleWord : public CMSioObj {
public:
    explicit CXioLocaleWord(const char* languageId);
    ~CXioLocaleWord() override;

    // The file name relative to the page directory.
    int GetName(char* out, int size) override;

    // -99 for a null name; 0 when loaded before; else the name is set and
    // recorded, 1 (the caller reads the file); -10 when it cannot be recorded.
    virtual int SetFile(const char* name);

    // The last name given to SetFile ("" before).
    const char* FileName() const { return name_.Get(); }

private:
    WQString languageId_;
    WQNVList loaded_;
};
