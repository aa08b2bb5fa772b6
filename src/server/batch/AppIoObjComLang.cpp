/*
 * Names a list file in local/ below home; null home gives a relative path.
 */
#include "batch/appioobjcomlang.h"

AppIoObjComLang::AppIoObjComLang(const char* home) {
    dir_.Format("%slocal/", home ? home : "");
    SetName(kFileName, false);
}

AppIoObjComLang::~AppIoObjComLang() = default;
