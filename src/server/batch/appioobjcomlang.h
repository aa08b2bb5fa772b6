// AppIoObjComLang: the suite's common-language file, "appcomlang.txt" in the
// home directory's "local/" (the file whose presence marks a home
// directory), as name=value items. It is read without lock file
// (ReadWithoutLock).
#pragma once
#include "app/cmsioobj.h"

class AppIoObjComLang : public CMSioObj {
public:
    static constexpr char kFileName[] = "appcomlang.txt";

    // The directory is "<home>local/"; home may be null (then "local/").
    explicit AppIoObjComLang(const char* home);
    ~AppIoObjComLang() override;
};
