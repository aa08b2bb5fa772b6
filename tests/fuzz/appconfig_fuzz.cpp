// The JSON configuration: the input is the text of default.json under the
// home directory of a fresh global chat application object.
//
// "errlogfname" sends the com log to the file it names when that name holds
// today's date; so that no run writes outside the scratch directory, inputs
// that set it anywhere are applied only after the key is renamed.
#include <rapidjson/document.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "batch/chatioobjapp.h"
#include "fuzzhome.h"
#include "util/comlog.h"

namespace {

bool dropLogFileKey(rapidjson::Value* root) {
    bool dropped = false;
    for (auto m = root->MemberBegin(); m != root->MemberEnd(); ++m) {
        if (!m->value.IsObject()) continue;
        for (auto s = m->value.MemberBegin(); s != m->value.MemberEnd(); ++s)
            // As the application object sees the name: up to its first zero byte.
            if (strcmp(s->name.GetString(), "errlogfname") == 0) {
                s->name.SetString("errlogfnamX");
                dropped = true;
            }
    }
    return dropped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ChatIoObjApp* app = new ChatIoObjApp();
    CMSioObjApp::SetGlobal(app);
    app->SetDefaults();
    app->SetHomeDir(fuzzhome::Dir().c_str());

    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    if (!doc.HasParseError() && doc.IsObject()) {
        if (dropLogFileKey(&doc)) {
            appNodeApplyJson(&doc);
        } else {
            fuzzhome::Write("rserver/config/default.json", text);
            app->LoadConfig();
        }
    } else {
        fuzzhome::Write("rserver/config/default.json", text);
        app->LoadConfig();
    }
    app->BuildRealtimeUrl();
    app->DeleteGlobal();
    comLogSetTarget(false, nullptr);
    return 0;
}
