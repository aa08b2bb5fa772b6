// CMSioObjMsg: the message catalogue of one language. Every catalogue file it
// is asked for ("message", "message.chat", ...) is read into the same item
// list, once, after the files read before it; a lookup therefore sees the
// files in load order. Items: name = the code in decimal, value = a class
// letter, ':' and the text.
//
// CMSioObjLocalize: the same object holding a language's locale word files
// ("com", "com_locale") from the same directory; the time-zone names
// (CXioCObjTmzList) live there too.
//
// The directory is the application object's home directory, "local/" and
// the language id (AppContext::GetHomeDirPath, GetCurrentLanguageId).
#pragma once
#include "app/cmsioobj.h"
#include "util/wqnvlist.h"

// A language id becomes part of file paths: an empty id, ".", or one holding
// '/', '\', ".." or a control character names no language.
bool zi18nIsUsableLangId(const char* id);

class CMSioObjMsg : public CMSioObj {
public:
    // SetFile: the file is new, the caller reads it now.
    static constexpr int kReadNow = 1;

    // The directory is home + "local/" + language id. Without languageId the
    // application object's current language is used ("ja_JP" without one).
    explicit CMSioObjMsg(const char* languageId = nullptr);
    ~CMSioObjMsg() override;

    // -99 for a null name; 0 when that file was loaded before; otherwise the
    // name becomes the file name and is recorded, 1: the caller reads it now.
    // -10 when it cannot be recorded.
    virtual int SetFile(const char* name);

    // The value of the first item named exactly name, or nullptr.
    const char* FindText(const char* name);
    int ItemCount();

private:
    WQNVList loaded_;
};

class CMSioObjLocalize : public CMSioObjMsg {
public:
    explicit CMSioObjLocalize(const char* languageId = nullptr) : CMSioObjMsg(languageId) {}
};
