/*
 * Reads the language list from local/ under the home directory and finds its entries regardless of
 * letter case.
 */
#include "batch/zioobjlanglist.h"

#include <strings.h>

#include "util/wqnvlist.h"

ZioObjLangList::ZioObjLangList(const char* home) {
    // Adds no slash, so home must end with one.
    dir_.Format("%slocal/", home ? home : "");
    SetName(kFileName, false);
}

ZioObjLangList::~ZioObjLangList() = default;

int ZioObjLangList::Read() { return ReadWithoutLock(); }

const char* ZioObjLangList::FindNoCase(const char* id) {
    WQNVList* items = List();
    if (!items || !id) return nullptr;
    for (int i = 0; i < items->Count(); ++i) {
        const char* name = items->NameAt(i);
        if (name && strcasecmp(name, id) == 0) return name;
    }
    return nullptr;
}
