// ZioObjLangList: the master list of the languages that the suite offers,
// "mst_langlist.txt" in the home directory's "local/"; its item names are
// the language ids (values: their display names).
#pragma once
#include "app/cmsioobj.h"

class ZioObjLangList : public CMSioObj {
public:
    static constexpr char kFileName[] = "mst_langlist.txt";

    // The directory is "<home>local/"; home may be null (then "local/").
    explicit ZioObjLangList(const char* home);
    ~ZioObjLangList() override;

    // Reads the file without lock file: WQFileIO's code (-16 when missing).
    int Read();
    // The id of the list equal to id with ASCII case ignored (the list's
    // spelling), or nullptr.
    const char* FindNoCase(const char* id);
};
