// The language files: the input is split into the message catalogues
// "message" and "message.chat", the locale words "com" and "com_locale"
// ('=' separated) and the page words "com" (TAB separated) of one language
// under a fresh home directory; then the catalogue answers a few codes, and
// the cached words are asked for before and after the second locale file,
// whose first lines may replace a word of the first.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "batch/chatioobjapp.h"
#include "batch/zi18nlang.h"
#include "fuzzhome.h"
#include "util/comlog.h"
#include "util/wqstring.h"

namespace {

size_t touch(const char* text) { return text ? strlen(text) : 0; }

size_t askWords(Zi18nLang* lang) {
    size_t n = touch(lang->GetFormatXTimeSymd2()) + touch(lang->GetFormatTimeYmd2()) +
               touch(lang->GetFormatTimeMd2()) + touch(lang->GetFormatTimeHm2()) +
               touch(lang->GetFormatZTimeMdhm()) + touch(lang->GetFormatXTimeYmdw()) +
               touch(lang->GetFormatZTimeYmdwhm());
    const char* const* week = lang->GetWeekNames();
    const char* const* shortWeek = lang->GetWeekShortNames();
    for (int i = 0; i < Zi18nLang::kDays; ++i) n += touch(week[i]) + touch(shortWeek[i]);
    return n + touch(lang->FindLocaleWord("comzlength")) + touch(lang->GetColon());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int code = in.ConsumeIntegral<int>();
    const std::string localeWords = in.ConsumeRandomLengthString(4096);
    const std::string moreLocaleWords = in.ConsumeRandomLengthString(4096);
    const std::string pageWords = in.ConsumeRandomLengthString(4096);
    const std::string chatCatalogue = in.ConsumeRandomLengthString(4096);
    const std::string catalogue = in.ConsumeRemainingBytesAsString();
    fuzzhome::Write("local/ja_JP/message", catalogue);
    fuzzhome::Write("local/ja_JP/message.chat", chatCatalogue);
    fuzzhome::Write("local/ja_JP/com", localeWords);
    fuzzhome::Write("local/ja_JP/com_locale", moreLocaleWords);
    fuzzhome::Write("page/lang/ja_JP/com", pageWords);

    ChatIoObjApp* app = new ChatIoObjApp();
    CMSioObjApp::SetGlobal(app);
    app->SetDefaults();
    app->SetHomeDir(fuzzhome::Dir().c_str());
    if (app->SetLanguage("ja_JP") == 0) {
        for (int c : {-1, -10006, -1000001, 0, code}) {
            char letter = 0;
            WQString text;
            app->GetMessageText(c, &letter, &text);
        }
        Zi18nLang* lang = app->CurrentLanguage();
        lang->LoadLocaleFile("com");
        askWords(lang);
        const char* const files[] = {"com", "com_locale", nullptr};
        lang->LoadLocaleFiles(files, true);
        askWords(lang);
        lang->LoadWords("com");
        touch(app->GetWord("comzlength"));
        touch(app->GetWord("comzlengthbyte"));
    }
    app->Close();
    app->DeleteGlobal();
    comLogSetTarget(false, nullptr);
    return 0;
}
