#include "app/cxioproxyserver.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "app/appcontext.h"
#include "data/cq5datadb.h"
#include "data/q5objcodes.h"
#include "util/comcipher.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "cxioproxyserver";

// Reporting places of this unit.
constexpr int kLineBindNoHost = 141;
constexpr int kLineBindColumn = 152;
constexpr int kLineBindEncipher = 171;
constexpr int kLineBindPass = 180;
constexpr int kLineReadFirst = 203;
constexpr int kLineReadDecipher = 226;
constexpr int kLineReadSet = 233;

const char kTable[] = "TM_PROXYSERVER";
const char kOn[] = "1";
// The form's placeholder of a password that stays as stored.
const char kPlaceholder[] = "***************";

// The pass phrase of the proxy password; "" when there is none.
const char* passPhrase() {
    AppContext* app = appContext();
    const char* p = app ? app->ProxyPwdPassPhrase() : nullptr;
    return p ? p : "";
}

// 1 to 15 '*' (any case, as the placeholder is compared).
bool isPlaceholder(const char* text) {
    size_t n = strlen(text);
    return n > 0 && n <= strlen(kPlaceholder) && strncasecmp(text, kPlaceholder, n) == 0;
}

// The text cipher's Base64 without its trailing '=': the stored form.
void dropPadding(std::string* text) {
    size_t keep = text->find_last_not_of('=');
    text->erase(keep == std::string::npos ? 0 : keep + 1);
}

}  // namespace

CXioProxyServer::CXioProxyServer() {
    // The table holds one row: the write without a condition is intended.
    SetWholeTableWrites(true);
    ClearFields();
}

CXioProxyServer::~CXioProxyServer() = default;

void CXioProxyServer::ClearFields() {
    cyubtypeSetOff(&use_proxy_);
    host_.Clear();
    port_.Set(kDefaultPort);
    proxy_user_.Clear();
    proxy_pass_.Clear();
}

int CXioProxyServer::SetField(const char* name, const char* value) {
    struct Form {
        const char* name;
        CQ5String* member;
    };
    const Form forms[] = {
        {"use_proxy", &use_proxy_}, {"host", &host_},           {"port", &port_},
        {"proxy_user", &proxy_user_}, {"proxy_pass", &proxy_pass_},
    };
    for (const Form& f : forms)
        if (name && strcasecmp(name, f.name) == 0) return f.member->Set(value);
    return objcode::kUnknownField;
}

int CXioProxyServer::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

int CXioProxyServer::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    if (strcmp(use_proxy_.CQ5String::Get(), kOn) == 0 && (host_.IsEmpty() || port_.IsEmpty())) {
        comErrLog("[%s][%d]", kUnit, kLineBindNoHost);
        return appcode::kProxyWithoutHost;
    }
    struct Item {
        const char* column;
        const CQ5String* value;
    };
    const Item items[] = {
        {"use_proxy", &use_proxy_}, {"host_", &host_}, {"port_", &port_}, {"proxy_user", &proxy_user_}};
    for (const Item& it : items) {
        int r = s->SetItemFrom(it.column, it.value);
        if (r != 0) {
            comErrLog("[%s][%d]ret=[%d]", kUnit, kLineBindColumn, r);
            return r;
        }
    }
    if (isPlaceholder(proxy_pass_.Get())) return 0;

    std::string stored;
    int r = comAesEncryptBase64(passPhrase(), proxy_pass_.Get(), &stored);
    if (r != 0) {
        comErrLog("[%s][%d]ret=[%d]", kUnit, kLineBindEncipher, r);
        return appcode::kProxyEncipher;
    }
    dropPadding(&stored);
    // A numbered parameter: the text never stands in the statement or in the
    // trace.
    r = s->SetItem("proxy_pass", stored.c_str());
    if (r == 0 && s->GetCurrentItem()) s->GetCurrentItem()->kind = kCondParam;
    if (r != 0) comErrLog("[%s][%d]ret=[%d]", kUnit, kLineBindPass, r);
    return r;
}

int CXioProxyServer::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("use_proxy", &use_proxy_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineReadFirst, r);
        return r;
    }
    s->GetItem("host_", &host_);
    s->GetItem("port_", &port_);
    s->GetItem("proxy_user", &proxy_user_);
    CXioLCString stored;
    stored.SetCharLimit(kStoredChars);
    s->GetItem("proxy_pass", &stored);
    if (stored.IsEmpty()) {
        proxy_pass_.Clear();
        return 0;
    }

    // The stored form has lost its '='; a text that kept them reads as well.
    std::string clear;
    r = comAesDecryptPadded(passPhrase(), stored.Get(), &clear);
    if (r != 0) {
        comErrLog("[%s][%d] ret[%d]", kUnit, kLineReadDecipher, r);
        return appcode::kProxyDecipher;
    }
    r = proxy_pass_.Set(clear.c_str());
    comWipe(&clear);
    if (r != 0) comErrLog("[%s][%d] ret[%d]", kUnit, kLineReadSet, r);
    return r;
}
