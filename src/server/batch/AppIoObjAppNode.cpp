#include "batch/appioobjappnode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "batch/batchcodes.h"
#include "batch/batchunits.h"
#include "util/comerrlog.h"
#include "util/comfile.h"

namespace {

using batchunit::kAppIoObjAppNode;

const int kLineServerUrl = 129;
const int kLineRealtimeUrl = 52;
const int kLineRealtimeLimit = 60;
const int kLinePort = 67;
const int kLineSsl = 74;
const int kLineFrameKey = 82;
const int kLineLoadConfig = 34;
const int kLineConfigRead = 240;
const int kLineConfigParse = 256;
const int kLineConfigNotObject = 263;
const int kLineConfigApply = 281;
const int kLineJsonNoValue = 385;
const int kLineJsonString = 398;
const int kLineJsonNumber = 411;
const int kLineJsonBool = 426;
const int kLineApplyNoRoot = 315;
const int kLineApplyNoApp = 324;
const int kLineApplySetting = 360;

const int kPathSize = 1024;
const char kDefaultRealtimePort[] = "3000";

// The largest configuration file that is read.
const size_t kMaxConfigBytes = 1024 * 1024;
// The most of a value's JSON text that a line shows.
const size_t kShownJsonBytes = 64;
const char kCutMark[] = "...";

// The configuration file cannot be read: the system's reason.
int reportUnreadableConfig(int error) {
    comErrLog("[%s:%d] errno[%d]", kAppIoObjAppNode, kLineConfigRead, error);
    return batchcode::kConfigUnreadable;
}

// The configuration file is no JSON text that can be used: too large, a
// zero byte, or a parse failure. It may hold passwords: the line gives its
// size, never the text.
int reportUnparsableConfig(size_t size) {
    comErrLog("[%s:%d] data[%zu bytes]", kAppIoObjAppNode, kLineConfigParse, size);
    return batchcode::kConfigUnreadable;
}

// True when a name or string anywhere in the document holds a zero
// character (an escaped \u0000): as a C text it would end there, and the
// value would be cut without a word, so it counts as a zero byte of the file.
// The walk keeps its own stack: the document may nest far deeper than the
// call stack allows.
bool holdsZeroCharacter(const rapidjson::Value& root) {
    auto hasZero = [](const rapidjson::Value& text) {
        return memchr(text.GetString(), 0, text.GetStringLength()) != nullptr;
    };
    std::vector<const rapidjson::Value*> pending = {&root};
    while (!pending.empty()) {
        const rapidjson::Value* v = pending.back();
        pending.pop_back();
        if (v->IsString()) {
            if (hasZero(*v)) return true;
        } else if (v->IsObject()) {
            for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m) {
                if (hasZero(m->name)) return true;
                pending.push_back(&m->value);
            }
        } else if (v->IsArray()) {
            for (auto e = v->Begin(); e != v->End(); ++e) pending.push_back(&*e);
        }
    }
    return false;
}

}  // namespace

AppIoObjAppNode::AppIoObjAppNode() { realtimelimit_.Set("3"); }

AppIoObjAppNode::~AppIoObjAppNode() = default;

const char* AppIoObjAppNode::GetConfigFileName() { return "rserver/config/default.json"; }

int AppIoObjAppNode::BuildRealtimeUrl() {
    char url[kPathSize] = "";
    int r = GetServerUrl(url, sizeof url);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kAppIoObjAppNode, kLineServerUrl, r);
        return r;
    }
    if (!url[0]) return 0;
    const char* scheme = strcmp(ssl_.Get(), "on") == 0 ? "https" : "http";
    const char* host = strstr(url, "://");
    host = host ? host + 3 : url;
    size_t n = strcspn(host, ":");
    if (host[n] == 0) n = strcspn(host, "/");
    std::string hostPart(host, n);
    if (port_.IsEmpty() || strtol(port_.Get(), nullptr, 10) <= 0) port_.Set(kDefaultRealtimePort);
    int made = realtimeurl_.Format("%s://%s:%s", scheme, hostPart.c_str(), port_.Get());
    return made == 0 ? 0 : batchcode::kNoMemory;
}

int AppIoObjAppNode::SetNodeValue(const char* key, const char* value) {
    struct Key {
        const char* name;
        WQString* member;
        int line;
    };
    const Key keys[] = {{"realtimeurl", &realtimeurl_, kLineRealtimeUrl},
                        {"realtimelimit", &realtimelimit_, kLineRealtimeLimit},
                        {"port", &port_, kLinePort},
                        {"ssl", &ssl_, kLineSsl}};
    for (const Key& k : keys) {
        if (strcmp(key, k.name) != 0) continue;
        int r = k.member->Set(value ? value : "");
        if (r == 0) return 0;
        comErrLog("[%s:%d] ret=[%d] errno=[%d]", kAppIoObjAppNode, k.line, r, errno);
        return batchcode::kNoMemory;
    }
    return batchcode::kNotOwnKey;
}

void AppIoObjAppNode::ReportFrameKeyRefused(int code) {
    comErrLog("[%s:%d] ret=[%d]", kAppIoObjAppNode, kLineFrameKey, code);
}

int AppIoObjAppNode::SetValue(const char* key, const char* value, const char* section) {
    if (!key) return WQioObjList::kNullArgument;
    int r = SetNodeValue(key, value);
    if (r != batchcode::kNotOwnKey) return r;
    r = CMSioObjApp::SetValue(key, value, section);
    if (r != 0) ReportFrameKeyRefused(r);
    return r;
}

int AppIoObjAppNode::LoadConfig() {
    int r = LoadServerConfig();
    if (r != 0) comErrLog("[%s:%d] ret=[%d]", kAppIoObjAppNode, kLineLoadConfig, r);
    return r;
}

int AppIoObjAppNode::LoadServerConfig() {
    char path[kPathSize];
    // A home too long for the run's paths, or with a name longer than the
    // file system takes, holds no configuration that is read: Init's home
    // check then refuses that home, naming it.
    if (strlen(GetHomeDirText()) > kMaxHomeLength) return 0;
    int n = snprintf(path, sizeof path, "%s%s", GetHomeDirText(), GetConfigFileName());
    if (n < 0 || n >= kPathSize) return reportUnreadableConfig(ENAMETOOLONG);
    // A configuration is a few kilobytes: a file far larger is refused
    // before it is read, so that it cannot exhaust the memory.
    errno = 0;
    double size = comFileSize(path);
    if (size > static_cast<double>(kMaxConfigBytes)) return reportUnparsableConfig(static_cast<size_t>(size));
    errno = 0;
    size_t length = 0;
    char* data = comFileReadAll(path, &length);
    if (!data) {
        int e = errno;
        if (e == ENOENT || e == ENAMETOOLONG) return 0;
        return reportUnreadableConfig(e);
    }
    std::string text(data, length);
    free(data);
    if (text.empty()) return 0;
    // A file that grew while it was read, or a zero byte, which would end
    // the text early.
    if (text.size() > kMaxConfigBytes || text.find('\0') != std::string::npos)
        return reportUnparsableConfig(text.size());
    // The iterative parser keeps its nesting on the heap: a deeply nested
    // file is no danger to the stack. The document's values are freed with
    // its memory pool, without walking them.
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || holdsZeroCharacter(doc)) return reportUnparsableConfig(text.size());
    if (!doc.IsObject()) {
        comErrLog("[%s:%d] data[%zu bytes]", kAppIoObjAppNode, kLineConfigNotObject, text.size());
        return batchcode::kConfigUnreadable;
    }
    int r = appNodeApplyJson(&doc);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kAppIoObjAppNode, kLineConfigApply, r);
        return r;
    }
    return 0;
}

bool appNodeJsonValueText(const rapidjson::Value* value, WQString* out) {
    if (!value) {
        comErrLog("[%s:%d]", kAppIoObjAppNode, kLineJsonNoValue);
        return false;
    }
    int line = 0;
    int r = 0;
    if (value->IsString()) {
        line = kLineJsonString;
        r = out->SetN(value->GetString(), static_cast<int>(value->GetStringLength()));
    } else if (value->IsNumber()) {
        line = kLineJsonNumber;
        r = out->Format("%.0f", value->GetDouble());
    } else if (value->IsBool()) {
        line = kLineJsonBool;
        r = out->Set(value->GetBool() ? "true" : "false");
    } else {
        return false;  // null, object, array: no text
    }
    if (r != 0) comErrLog("[%s:%d]", kAppIoObjAppNode, line);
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

// Appends the compact JSON text of value to out until out holds limit
// bytes: a nesting deeper than the limit is never walked.
void appendJson(const rapidjson::Value& value, std::string* out, size_t limit) {
    auto scalar = [out](const auto& write) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        write(writer);
        out->append(buffer.GetString(), buffer.GetSize());
    };
    if (out->size() >= limit) return;
    if (value.IsArray()) {
        out->push_back('[');
        for (auto e = value.Begin(); e != value.End() && out->size() < limit; ++e) {
            if (e != value.Begin()) out->push_back(',');
            appendJson(*e, out, limit);
        }
        out->push_back(']');
    } else if (value.IsObject()) {
        out->push_back('{');
        for (auto m = value.MemberBegin(); m != value.MemberEnd() && out->size() < limit; ++m) {
            if (m != value.MemberBegin()) out->push_back(',');
            scalar([&m](auto& w) { w.String(m->name.GetString(), m->name.GetStringLength()); });
            out->push_back(':');
            appendJson(m->value, out, limit);
        }
        out->push_back('}');
    } else {
        scalar([&value](auto& w) { value.Accept(w); });
    }
}

// How a line shows a value: its compact JSON text, cut after
// kShownJsonBytes bytes (at the start of a character), "..." marking the cut.
bool shownJsonText(const rapidjson::Value& value, WQString* out) {
    std::string text;
    appendJson(value, &text, kShownJsonBytes + 1);
    if (text.size() > kShownJsonBytes) {
        size_t n = kShownJsonBytes;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        text.resize(n);
        text += kCutMark;
    }
    return out->SetN(text.data(), static_cast<int>(text.size())) == 0;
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
        comErrLog("[%s:%d]", kAppIoObjAppNode, kLineApplyNoRoot);
        return batchcode::kMissing;
    }
    CMSioObjApp* app = CMSioObjApp::Global();
    if (!app) {
        comErrLog("[%s:%d]", kAppIoObjAppNode, kLineApplyNoApp);
        return batchcode::kMissing;
    }
    const FirstMembers sections = firstMembers(*root);
    for (auto m = root->MemberBegin(); m != root->MemberEnd(); ++m) {
        const rapidjson::Value& section = *sections.at(nameOf(m->name));
        if (!section.IsObject()) continue;
        const FirstMembers settings = firstMembers(section);
        for (auto s = section.MemberBegin(); s != section.MemberEnd(); ++s) {
            const rapidjson::Value* value = settings.at(nameOf(s->name));
            const char* name = s->name.GetString();
            WQString text;
            int r;
            if (CMSioObjApp::IsConnectionSetting(name) && !value->IsString() && !value->IsNumber()) {
                // No connection is opened with a list, an object, null, true
                // or false: the value is kept as one to refuse.
                r = shownJsonText(*value, &text) ? app->SetUnusableConnectionValue(name, text.Get())
                                                 : batchcode::kNoMemory;
            } else {
                if (!appNodeJsonValueText(value, &text)) continue;
                r = app->SetValue(name, text.Get(), nullptr);
            }
            if (r != 0) {
                comErrLog("[%s:%d] ret[%d] name[%s] val[%s]", kAppIoObjAppNode, kLineApplySetting, r, name,
                          isSecretKey(name) ? "" : text.Get());
                return r;
            }
        }
    }
    return 0;
}
