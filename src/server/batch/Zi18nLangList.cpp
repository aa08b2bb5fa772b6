// Zi18nLang and Zi18nLangList; both report as "Zi18nLangList".
#include "batch/zi18nlang.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "batch/cmsioobjapp.h"
#include "util/comerrlog.h"
#include "util/wqfileio.h"

namespace {

using batchunit::kZi18nLangList;

const int kLineLocalize = 111;
const int kLineLocaleCreate = 290;
const int kLineLocaleName = 303;
const int kLineLocaleRead = 314;
const int kLineCatalogueCreate = 406;
const int kLineCatalogueName = 422;
const int kLineCatalogueRead = 433;
const int kLineWordList = 536;
const int kLineWordsNoName = 629;
const int kLineWordsCreate = 636;
const int kLineWordsCom = 647;
const int kLineWordsName = 661;
const int kLineWordsRead = 672;
const int kLineWordsList = 713;
const int kLineWordsEach = 756;
const int kLineLanguageAdd = 1115;

// The position is the slot number in formats_, and the GetFormat methods below use fixed numbers 0
// to 6 for both. Reordering the words here without changing those methods would return the wrong
// format.
const char* const kFormatWords[Zi18nLang::kFormats] = {"comxtimesymd2", "comtimeymd2",  "comtimemd2",
                                                        "comtimehm2",    "comztimemdhm", "comxtimeymdw",
                                                        "comztimeymdwhm"};
// Index 0 is Sunday, here and in the short names; GetWeekNames and GetWeekShortNames hand their
// arrays out in this order.
const char* const kWeekWords[Zi18nLang::kDays] = {"comweeksunday",    "comweekmonday", "comweektuesday",
                                                  "comweekwednesday", "comweekthursday", "comweekfriday",
                                                  "comweeksaturday"};
const char* const kWeekShortWords[Zi18nLang::kDays] = {"comweeksun", "comweekmon", "comweektue", "comweekwed",
                                                       "comweekthu", "comweekfri", "comweeksat"};

// The full-width colon U+FF1A.
const char kWideColon[] = "\xEF\xBC\x9A";

// Reads obj's word file without a lock file; a missing file is an empty one.
int readWordFile(CMSioObj* obj, char separator) {
    WQFileIO reader;
    reader.noLock = 1;
    reader.SetSeparator(separator);
    int r = reader.Read(obj);
    return r == WQFileIO::kNotFound ? 0 : r;
}

void reportNoWordList() { comErrLog("[%s][%d]ret[%d]", kZi18nLangList, kLineWordList, batchcode::kNoMemory); }

void reportLanguageNotAdded(int code) { comErrLog("[%s][%d]ret=[%d]", kZi18nLangList, kLineLanguageAdd, code); }

}  // namespace

// ---- Zi18nLang ----

Zi18nLang::Zi18nLang(const char* id) { id_.Set(id ? id : ""); }

Zi18nLang::~Zi18nLang() = default;

const char* Zi18nLang::GetId() { return id_.Get(); }

// Chosen on first use and then kept in colon_. The fallback language, compared without regard to
// case, gets the full-width colon; another language gets ": " with its space.
const char* Zi18nLang::GetColon() {
    if (colon_.IsEmpty()) colon_.Set(strcasecmp(id_.Get(), CMSioObjApp::kFallbackLanguage) == 0 ? kWideColon : ": ");
    return colon_.Get();
}

// Starts again from an empty object: words loaded earlier are gone, and pointers to them must no
// longer be used. Returns kNoMemory instead of throwing when the object cannot be allocated.
int Zi18nLang::CreateLocalize() {
    DeleteLocalize();
    localize_.reset(new (std::nothrow) CMSioObjLocalize(id_.Get()));
    return localize_ ? 0 : batchcode::kNoMemory;
}

void Zi18nLang::DeleteLocalize() {
    // The cached words point into the object.
    ClearWordCache();
    localize_.reset();
}

// Makes the object on demand but reads no file into it; that is left to LoadLocaleFile. The
// language keeps ownership.
CMSioObjLocalize* Zi18nLang::GetLocalize() {
    if (!localize_) {
        int r = CreateLocalize();
        if (r != 0) {
            comErrLog("[%s][%d]ret[%d]", kZi18nLangList, kLineLocalize, r);
            return nullptr;
        }
    }
    return localize_.get();
}

void Zi18nLang::ClearWordCache() {
    for (int i = 0; i < kFormats; ++i) formats_[i] = nullptr;
    for (int i = 0; i < kDays; ++i) weekNames_[i] = weekShortNames_[i] = nullptr;
}

// Looks the word up directly, bypassing the cache, and returns null rather than creating the
// object when no locale words exist yet.
const char* Zi18nLang::FindLocaleWord(const char* name) {
    return localize_ ? localize_->FindText(name) : nullptr;
}

// A filled slot answers without a search. A null from FindText leaves the slot empty, so the word
// is searched for again on the next call and can be found once a later file has supplied it.
const char* Zi18nLang::CachedWord(const char** slot, const char* word) {
    if (*slot) return *slot;
    if (!localize_) {
        CMSioObjApp::ReportNoLocaleWords();
        return nullptr;
    }
    *slot = localize_->FindText(word);
    return *slot;
}

const char* Zi18nLang::GetFormatXTimeSymd2() { return CachedWord(&formats_[0], kFormatWords[0]); }
const char* Zi18nLang::GetFormatTimeYmd2() { return CachedWord(&formats_[1], kFormatWords[1]); }
const char* Zi18nLang::GetFormatTimeMd2() { return CachedWord(&formats_[2], kFormatWords[2]); }
const char* Zi18nLang::GetFormatTimeHm2() { return CachedWord(&formats_[3], kFormatWords[3]); }
const char* Zi18nLang::GetFormatZTimeMdhm() { return CachedWord(&formats_[4], kFormatWords[4]); }
const char* Zi18nLang::GetFormatXTimeYmdw() { return CachedWord(&formats_[5], kFormatWords[5]); }
const char* Zi18nLang::GetFormatZTimeYmdwhm() { return CachedWord(&formats_[6], kFormatWords[6]); }

// Fills the empty slots and returns the member array itself, not a copy. An entry is null if its
// word was not found. Loading another locale file clears the entries, so call this again
// afterwards instead of keeping the pointer.
const char* const* Zi18nLang::GetWeekNames() {
    for (int i = 0; i < kDays; ++i) CachedWord(&weekNames_[i], kWeekWords[i]);
    return weekNames_;
}

const char* const* Zi18nLang::GetWeekShortNames() {
    for (int i = 0; i < kDays; ++i) CachedWord(&weekShortNames_[i], kWeekShortWords[i]);
    return weekShortNames_;
}

// SetFile decides what happens: 0 means nothing has to be read, kReadNow asks for the read below,
// and another code is an error. A missing file counts as empty and gives 0.
int Zi18nLang::LoadLocaleFile(const char* name) {
    if (!localize_) {
        int r = CreateLocalize();
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineLocaleCreate, r);
            return r;
        }
    }
    int r = localize_->SetFile(name);
    if (r == 0) return 0;
    if (r != batchcode::kReadNow) {
        comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineLocaleName, r);
        return r;
    }
    r = readWordFile(localize_.get(), '=');
    // A TAB line at the top of this file continues the last word of the file
    // read before, which replaces that word's text: cached words may point
    // at the old one, so they are found again.
    ClearWordCache();
    // Tested after the cache was cleared, so a failed read also leaves no old pointers behind.
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] errno[%d] fname[%s]", kZi18nLangList, kLineLocaleRead, r, errno, name);
        return batchcode::kWordFileUnreadable;
    }
    return 0;
}

// names ends with a null entry. The first failure stops the loop, and files read before it stay
// loaded. Page words of the same names are read when asked for, after the whole locale list has
// succeeded.
int Zi18nLang::LoadLocaleFiles(const char* const* names, bool alsoPageWords) {
    if (!names) return batchcode::kMissing;
    for (int i = 0; names[i]; ++i) {
        int r = LoadLocaleFile(names[i]);
        if (r != 0) return r;
    }
    return alsoPageWords ? LoadWordsList(names) : 0;
}

// Several catalogues share one object, each read into it when SetFile asks for it. Null comes back
// if the object cannot be made or the name is refused, but not for a failed read. The object stays
// owned by the language.
CMSioObjMsg* Zi18nLang::GetCatalogue(const char* name) {
    if (!catalogue_) {
        int r = CreateCatalogue();
        if (r != 0) {
            comErrLog("[%s][%d]ret[%d]", kZi18nLangList, kLineCatalogueCreate, r);
            return nullptr;
        }
    }
    if (!name) name = "message";
    int r = catalogue_->SetFile(name);
    if (r == 0) return catalogue_.get();
    if (r != batchcode::kReadNow) {
        comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineCatalogueName, r);
        return nullptr;
    }
    WQFileIO reader;
    reader.noLock = 1;
    reader.SetSeparator('=');
    r = reader.Read(catalogue_.get());
    // A catalogue that cannot be read leaves its codes to the fallback.
    if (r != 0) comErrLog("[%s][%d]ret[%d]errno[%d]fname[%s]", kZi18nLangList, kLineCatalogueRead, r, errno, name);
    return catalogue_.get();
}

int Zi18nLang::CreateCatalogue() {
    catalogue_.reset(new (std::nothrow) CMSioObjMsg(id_.Get()));
    return catalogue_ ? 0 : batchcode::kNoMemory;
}

void Zi18nLang::DeleteCatalogue() { catalogue_.reset(); }

CXioLocaleWord* Zi18nLang::GetWords() { return words_.get(); }

int Zi18nLang::CreateWordList() {
    words_.reset(new (std::nothrow) CXioLocaleWord(id_.Get()));
    return words_ ? 0 : batchcode::kNoMemory;
}

void Zi18nLang::DeleteWordList() { words_.reset(); }

// Returns a list even when no page words were loaded, so that callers can add to it. It belongs to
// words_ and is gone after DeleteWordList.
WQNVList* Zi18nLang::GetWordList() {
    if (!words_ && CreateWordList() != 0) {
        reportNoWordList();
        return nullptr;
    }
    if (!words_->List()) {
        // The item list comes with the first item: make it with a scratch
        // item and take that out again.
        if (words_->SetValue("", "", nullptr) != 0 || !words_->List()) {
            reportNoWordList();
            return nullptr;
        }
        // The list did not exist before the scratch item, so that item is the one at index 0.
        words_->List()->DeleteAt(0);
    }
    return words_->List();
}

// Page words use the same SetFile answers as the locale words, but TAB separates name and text.
// Asking for "index" first loads "com", then "index". If "com" yields no items, the next page asks
// for it again, but SetFile finds the name recorded and returns 0 without reading.
int Zi18nLang::LoadWords(const char* name) {
    if (!name) {
        comErrLog("[%s:%d]", kZi18nLangList, kLineWordsNoName);
        return batchcode::kMissing;
    }
    if (!words_) {
        int r = CreateWordList();
        if (r != 0) {
            comErrLog("[%s][%d]ret[%d]", kZi18nLangList, kLineWordsCreate, r);
            return r;
        }
    }
    // "com" comes first, once: when it is missing or empty the page words
    // stay without items, and it must not be asked for again and again.
    if ((!words_->List() || words_->List()->Count() == 0) && strcmp(name, "com") != 0) {
        int r = LoadWords("com");
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineWordsCom, r);
            return r;
        }
    }
    int r = words_->SetFile(name);
    if (r == 0) return 0;
    if (r != batchcode::kReadNow) {
        comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineWordsName, r);
        return r;
    }
    r = readWordFile(words_.get(), '\t');
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d] errno[%d] fname[%s]", kZi18nLangList, kLineWordsRead, r, errno, name);
        return batchcode::kWordFileUnreadable;
    }
    return 0;
}

// Reads the names in order up to the null entry and stops at the first failure; pages loaded by
// then are kept.
int Zi18nLang::LoadWordsList(const char* const* names) {
    if (!names) return batchcode::kMissing;
    for (int i = 0; names[i]; ++i) {
        int r = LoadWords(names[i]);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineWordsList, r);
            return r;
        }
    }
    return 0;
}

// Takes just the names of the items as page names and skips items without one. An empty list
// succeeds with nothing loaded.
int Zi18nLang::LoadWordsEach(WQNVList* list) {
    if (!list) return batchcode::kMissing;
    for (int i = 0; i < list->Count(); ++i) {
        const char* name = list->NameAt(i);
        if (!name) continue;
        int r = LoadWords(name);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kZi18nLangList, kLineWordsEach, r);
            return r;
        }
    }
    return 0;
}

// ---- Zi18nLangList ----

Zi18nLangList::Zi18nLangList() = default;

// Once this destructor is done, a virtual call no longer reaches FreeValue below, so the items
// have to go here.
Zi18nLangList::~Zi18nLangList() {
    // The base destructor would free the languages as plain bytes.
    DeleteAllItems();
}

// The cast is right as long as the list holds nothing but the Zi18nLang objects that Get inserts.
void Zi18nLangList::FreeValue(void* value) { delete static_cast<Zi18nLang*>(value); }

// Returns the language for id, making and adding it on first use, so repeated calls give the same
// object. The id is checked before the search, and an unusable one creates no entry. The caller
// must not delete the result.
Zi18nLang* Zi18nLangList::Get(const char* id) {
    if (!zi18nIsUsableLangId(id)) {
        reportLanguageNotAdded(batchcode::kUnknownLanguage);
        return nullptr;
    }
    void* v = nullptr;
    if (Find(id, &v) == batchcode::kListFound && v) return static_cast<Zi18nLang*>(v);
    // Held here until the insert has succeeded; on failure the object is freed before returning,
    // and on success release keeps it from being deleted twice.
    std::unique_ptr<Zi18nLang> lang(new (std::nothrow) Zi18nLang(id));
    int r = lang ? InsertAt(id, lang.get(), static_cast<int>(sizeof(Zi18nLang)), Count(), true)
                 : batchcode::kNoMemory;
    if (r != 0) {
        lang.reset();
        reportLanguageNotAdded(r);
        return nullptr;
    }
    return lang.release();  // the list owns it now
}
