#include "batch/appioobjcomlang.h"

#include "util/wqfileio.h"

AppIoObjComLang::AppIoObjComLang(const char* home) {
    dir_.Format("%slocal/", home ? home : "");
    SetName(kFileName, false);
}

AppIoObjComLang::~AppIoObjComLang() = default;

int AppIoObjComLang::Read() {
    WQFileIO reader;
    reader.noLock = 1;
    return reader.Read(this);
}
