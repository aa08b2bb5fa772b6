#include "batch/appioobjappnode.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/comerrlog.h"
#include "util/comfile.h"

namespace {
const char kUnit[] = "AppIoObjAppNode";
const int kPathSize = 1024;
}  // namespace

AppIoObjAppNode::AppIoObjAppNode() { realtimelimit_.Set("3"); }

AppIoObjAppNode::~AppIoObjAppNode() = default;

const char* AppIoObjAppNode::GetConfigFileName() { return "rserver/config/default.json"; }

int AppIoObjAppNode::BuildRealtimeUrl() {
    char url[kPathSize] = "";
    int r = GetServerUrl(url, sizeof url);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, 129, r);
        return r;
    }
    if (!url[0]) return 0;
    const char* scheme = strcmp(ssl_.Get(), "on") == 0 ? "https" : "http";
    const char* host = strstr(url, "://");
    host = host ? host + 3 : url;
    size_t n = strcspn(host, ":");
    if (host[n] == 0) n = strcspn(host, "/");
    std::string hostPart(host, n);
    if (port_.IsEmpty() || strtol(port_.Get(), nullptr, 10) <= 0) port_.Set("3000");
    return realtimeurl_.Format("%s://%s:%s", scheme, hostPart.c_str(), port_.Get()) == 0 ? 0 : -10;
}

int AppIoObjAppNode::SetNodeValue(const char* key, const char* value) {
    struct Key {
        const char* name;
        WQString* member;
        int line;
    };
    const Key keys[] = {{"realtimeurl", &realtimeurl_, 52},
                        {"realtimelimit", &realtimelimit_, 60},
                        {"port", &port_, 67},
                        {"ssl", &ssl_, 74}};
    for (const Key& k : keys) {
        if (strcmp(key, k.name) != 0) continue;
        int r = k.member->Set(value ? value : "");
        if (r == 0) return 0;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kUnit, k.line, r, errno);
        return -10;
    }
    return 1;
}

int AppIoObjAppNode::SetValue(const char* key, const char* value, const char* section) {
    if (!key) return -1;
    int r = SetNodeValue(key, value);
    if (r != 1) return r;
    r = CMSioObjApp::SetValue(key, value, section);
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, 82, r);
    return r;
}

int AppIoObjAppNode::LoadConfig() {
    int r = LoadServerConfig();
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kUnit, 34, r);
    return r;
}

int AppIoObjAppNode::LoadServerConfig() {
    char path[kPathSize];
    int n = snprintf(path, sizeof path, "%s%s", GetHomeDirText(), GetConfigFileName());
    if (n < 0 || n >= kPathSize) {
        comErrLog("[%s:%d] errno[%d]", kUnit, 240, ENAMETOOLONG);
        return -11008;
    }
    errno = 0;
    char* data = comFileReadAll(path);
    if (!data) {
        int e = errno;
        if (e == ENOENT) return 0;
        comErrLog("[%s:%d] errno[%d]", kUnit, 240, e);
        return -11008;
    }
    std::string text(data);
    free(data);
    if (text.empty()) return 0;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag>(text.c_str(), text.size());
    // The configuration may hold passwords: the failure line gives the text's
    // length, never the text.
    if (doc.HasParseError()) {
        comErrLog("[%s:%d] data[%zu bytes]", kUnit, 256, text.size());
        return -11008;
    }
    if (!doc.IsObject()) {
        comErrLog("[%s:%d] data[%zu bytes]", kUnit, 263, text.size());
        return -11008;
    }
    int r = appNodeApplyJson(&doc);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, 281, r);
        return r;
    }
    return 0;
}

bool appNodeJsonValueText(const rapidjson::Value* value, WQString* out) {
    if (!value) {
        comErrLog("[%s:%d]", kUnit, 385);
        return false;
    }
    int line = 0;
    int r = 0;
    if (value->IsString()) {
        line = 398;
        r = out->SetN(value->GetString(), static_cast<int>(value->GetStringLength()));
    } else if (value->IsNumber()) {
        line = 411;
        r = out->Format("%.0f", value->GetDouble());
    } else if (value->IsBool()) {
        line = 426;
        r = out->Set(value->GetBool() ? "true" : "false");
    } else {
        return false;  // null, object, array: no text
    }
    if (r != 0) comErrLog("[%s:%d]", kUnit, line);
    return r == 0;
}

namespace {

// The first member of each name of an object. A repeated name stands for its
// first member, as lookups by name do; looking each one up by name again
// made a large file take time quadratic in its members.
using FirstMembers = std::unordered_map<std::string_view, const rapidjson::Value*>;

std::string_view nameOf(const rapidjson::Value& name) {
    return std::string_view(name.GetString(), name.GetStringLength());
}

FirstMembers firstMembers(const rapidjson::Value& object) {
    FirstMembers first;
    first.reserve(object.MemberCount());
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m)
        first.emplace(nameOf(m->name), &m->value);
    return first;
}

bool isSecretKey(const char* name) {
    static const char* const kSecret[] = {"dbpwd",        "logdbpwd", "errlogpass", "storedpwdpass",
                                          "proxypwdpass", "tokenhmackey"};
    for (const char* s : kSecret)
        if (strcmp(name, s) == 0) return true;
    return false;
}

}  // namespace

int appNodeApplyJson(const rapidjson::Value* root) {
    if (!root) {
        comErrLog("[%s:%d]", kUnit, 315);
        return -99;
    }
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s:%d]", kUnit, 324);
        return -99;
    }
    const FirstMembers sections = firstMembers(*root);
    for (auto m = root->MemberBegin(); m != root->MemberEnd(); ++m) {
        const rapidjson::Value& section = *sections.at(nameOf(m->name));
        if (!section.IsObject()) continue;
        const FirstMembers settings = firstMembers(section);
        for (auto s = section.MemberBegin(); s != section.MemberEnd(); ++s) {
            WQString text;
            if (!appNodeJsonValueText(settings.at(nameOf(s->name)), &text)) continue;
            const char* name = s->name.GetString();
            int r = app->SetValue(name, text.Get(), nullptr);
            if (r != 0) {
                comErrLog("[%s:%d] ret[%d] name[%s] val[%s]", kUnit, 360, r, name,
                          isSecretKey(name) ? "" : text.Get());
                return r;
            }
        }
    }
    return 0;
}
