// Zi18nLang: one language of the application object: its locale words (the
// '='-separated word files "com", "com_locale", ... under local/<id>/), its
// page words (TAB-separated files under the page directory), its message
// catalogue, and the date-format texts, week-day names and label colon taken
// from the locale words. Everything is made on first use and each file is
// read once.
//
// Zi18nLangList: the languages by id; an item's value is the language object.
#pragma once
#include <memory>

#include "app/cmsioobjmsg.h"
#include "batch/cxiolocaleword.h"
#include "util/wqnvlist.h"
#include "util/wqstring.h"

class Zi18nLang {
public:
    static const int kDays = 7;
    static const int kFormats = 7;

    explicit Zi18nLang(const char* id);
    Zi18nLang(const Zi18nLang&) = delete;
    Zi18nLang& operator=(const Zi18nLang&) = delete;
    virtual ~Zi18nLang();

    // The locale-word object, made when absent (nullptr when it cannot be).
    virtual CMSioObjLocalize* GetLocalize();
    virtual int CreateLocalize();
    virtual void DeleteLocalize();

    // Format texts of the locale words; nullptr while the word is missing.
    virtual const char* GetFormatXTimeSymd2();
    virtual const char* GetFormatTimeYmd2();
    virtual const char* GetFormatTimeMd2();
    virtual const char* GetFormatTimeHm2();
    virtual const char* GetFormatZTimeMdhm();
    virtual const char* GetFormatXTimeYmdw();
    virtual const char* GetFormatZTimeYmdwhm();
    // Seven names, Sunday first; a missing word is a nullptr entry.
    virtual const char* const* GetWeekNames();
    virtual const char* const* GetWeekShortNames();

    // LoadLocaleFile for each name of a null-terminated array, stopping at
    // the first failure; then, with alsoPageWords, LoadWordsList(names).
    virtual int LoadLocaleFiles(const char* const* names, bool alsoPageWords);

    // The catalogue with the file name (default "message") loaded, or nullptr.
    virtual CMSioObjMsg* GetCatalogue(const char* name);
    virtual int CreateCatalogue();
    virtual void DeleteCatalogue();

    // The page-word object, or nullptr (never made here).
    virtual CXioLocaleWord* GetWords();
    // The page words' items, making the object and an empty list when absent.
    virtual WQNVList* GetWordList();
    virtual int CreateWordList();
    virtual void DeleteWordList();
    // Loads one page word file ("com" first, once); 0, -99, -30000 or a code.
    virtual int LoadWords(const char* name);
    virtual int LoadWordsEach(WQNVList* list);
    virtual int LoadWordsList(const char* const* names);

    virtual const char* GetId();
    // The text between a label and its value: U+FF1A for Japanese, else ": ".
    virtual const char* GetColon();

    // Reads one locale word file once: 0 (also for a missing file), -30000
    // when it cannot be read, or the code of a failed step.
    int LoadLocaleFile(const char* name);

    // The locale word of that name (first match), or nullptr; nothing cached.
    const char* FindLocaleWord(const char* name);
    bool HasLocaleWords() const { return localize_ != nullptr; }

private:
    const char* CachedWord(const char** slot, const char* word);
    void ClearWordCache();

    WQString id_;
    std::unique_ptr<CMSioObjLocalize> localize_;
    std::unique_ptr<CXioLocaleWord> words_;
    std::unique_ptr<CMSioObjMsg> catalogue_;
    // Pointers into the locale words' items.
    const char* formats_[kFormats] = {};
    const char* weekNames_[kDays] = {};
    const char* weekShortNames_[kDays] = {};
    WQString colon_;
};

class Zi18nLangList : public WQNVList {
public:
    Zi18nLangList();
    ~Zi18nLangList() override;

    void FreeValue(void* value) override;

    // The language of that id, added on first use; nullptr when it cannot be
    // added or the id names no language.
    virtual Zi18nLang* Get(const char* id);
};
