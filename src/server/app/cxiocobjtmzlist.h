// CXioCObjTmzList: the display names of the time zones in one language,
// "mst_timezone.txt" in that language's directory ("<home>local/<id>/"):
// item name = zone id, value = display name. Read without lock file.
#pragma once
#include "app/cmsioobjmsg.h"

class CXioCObjTmzList : public CMSioObjMsg {
public:
    static constexpr char kFileName[] = "mst_timezone.txt";

    // Without languageId the application object's current language is used.
    explicit CXioCObjTmzList(const char* languageId = nullptr);
    ~CXioCObjTmzList() override;

    // Reads the file without lock file: WQFileIO's code (-16 when missing);
    // -99 when the language id names no language.
    int Read();
    // The display name of the zone id (exact name), or nullptr.
    const char* FindName(const char* zoneId);

private:
    bool usableLanguage_ = false;
};
