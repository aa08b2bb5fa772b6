// ChatIoBotDetail: the bot settings record (chatiobotdetail.h).
#include "chat/chatiobotdetail.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "app/cxioproxyserver.h"
#include "chat/chatcodes.h"
#include "chat/chatcomfunc.h"
#include "data/cq5datadb.h"
#include "data/q5comdb.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoBotDetail";

// Reporting places of this unit.
constexpr int kLineFieldNoName = 121;
constexpr int kLineFieldRet = 163;
constexpr int kLineWhereId = 214;
constexpr int kLineWhereNoId = 219;
constexpr int kLineWhereNoKey = 222;
constexpr int kLineWhereRefused = 224;
constexpr int kLineWhereToken = 226;
constexpr int kLineBind = 262;
constexpr int kLineReadFirst = 291;
constexpr int kLineSelectBuild = 327;
constexpr int kLineSelectExec = 334;
constexpr int kLineAccessNoId = 352;
constexpr int kLineAccessToken = 358;
constexpr int kLineWebhookNoId = 371;
constexpr int kLineWebhookToken = 377;
constexpr int kLineProxyRead = 398;
constexpr int kLineProxyNoHost = 405;

const char kOn[] = "1";
const char kIdColumn[] = "id";
const char kTokenColumn[] = "access_token";
// The token's place in the SELECT's parameter list.
const char kTokenMarker[] = "$1";

// Form fields whose values are secrets: their failure lines show them empty.
bool isSecretField(const char* name) {
    // Case is ignored just as in MemberOfForm; otherwise "ChatGPT_ApiKey" would set the member
    // and, on failure, put the key into the log.
    return strcasecmp(name, "chatgpt_apikey") == 0 || strcasecmp(name, "webhook_access_token") == 0;
}

// The SELECT's condition on the access token, when SetWhere bound it.
bool hasTokenCondition(const CQ5DataDB& s) {
    // Name, kind and value must all match, so an access_token item bound as a column value is not
    // taken for the lookup condition.
    for (const DataItem* p = s.eqList.First(); p; p = p->Next())
        if (strcmp(p->name, kTokenColumn) == 0 && p->kind == kCondRaw && p->value == kTokenMarker) return true;
    return false;
}

// A column item whose value goes as a numbered statement parameter.
int setParamItem(CQ5DataDB* s, const char* column, const CQ5String* value) {
    // The kind is changed directly after the item is set, while it is still the statement's
    // current item.
    int r = s->SetItemFrom(column, value);
    if (r == 0 && s->GetCurrentItem()) s->GetCurrentItem()->kind = kCondParam;
    return r;
}

}  // namespace

ChatIoBotDetail::ChatIoBotDetail() { ClearFields(); }

ChatIoBotDetail::~ChatIoBotDetail() = default;

// Resets the settings but leaves id_ and the lookup token alone, so the key of a pending read
// survives.
void ChatIoBotDetail::ClearFields() {
    allow_add_room_.Clear();
    allow_add_contact_.Clear();
    assign_room_count_.Clear();
    assign_contact_count_.Clear();
    chatgpt_model_.Set(kDefaultModel);
    cyubtypeSetOff(&use_proxy_);
    // Every load reads these again; kept, they would go with the next write
    // into whichever row this object is given next.
    access_token_.Clear();
    webhook_url_.Clear();
    webhook_access_token_.Clear();
    chatgpt_url_.Clear();
    chatgpt_apikey_.Clear();
}

// The list of what a form may set. The id, the assign counts and access_token are not in it, so a
// request cannot change them through SetField; a name outside the list gives nullptr.
CQ5String* ChatIoBotDetail::MemberOfForm(const char* name) {
    struct Form {
        const char* name;
        CQ5String* member;
    };
    const Form forms[] = {
        {"allow_add_room", &allow_add_room_},
        {"allow_add_contact", &allow_add_contact_},
        {"webhook_url", &webhook_url_},
        {"webhook_access_token", &webhook_access_token_},
        {"chatgpt_url", &chatgpt_url_},
        {"chatgpt_apikey", &chatgpt_apikey_},
        {"chatgpt_model", &chatgpt_model_},
        {"use_proxy", &use_proxy_},
    };
    for (const Form& f : forms)
        if (strcasecmp(name, f.name) == 0) return f.member;
    return nullptr;
}

int ChatIoBotDetail::SetField(const char* name, const char* value) {
    if (!name) {
        comErrLog("[%s:%d]", kUnit, kLineFieldNoName);
        return objcode::kUnknownField;
    }
    CQ5String* member = MemberOfForm(name);
    if (!member) {
        // The value is left out because nothing is known about an unknown field, and it might be a
        // secret.
        comErrLog("[%s:%d] ret:[%d] name:[%s] val:[%s]", kUnit, kLineFieldRet, objcode::kUnknownField, name, "");
        return objcode::kUnknownField;
    }
    int r = member->Set(value);
    if (r != 0) {
        // A null value is shown as empty text too, since %s needs a valid pointer.
        const char* shown = isSecretField(name) ? "" : (value ? value : "");
        comErrLog("[%s:%d] ret:[%d] name:[%s] val:[%s]", kUnit, kLineFieldRet, r, name, shown);
    }
    return r;
}

int ChatIoBotDetail::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    return statement->table.Set(kTable) == 0 ? 0 : objcode::kNoMemory;
}

// Chooses the key by statement kind. A SELECT takes the id, the lookup token or both, joined as
// conditions; other statements take the id alone and fail without it. For example, a SELECT with
// only a token gets access_token=$1, and an update with only a token gets kMissing.
int ChatIoBotDetail::SetWhere(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    if (s->kind == kStmtSelect) {
        // A lookup whose token was refused must not fall back to the id
        // alone, and one with neither id nor token would read whichever
        // bot comes first, its secrets included.
        if (lookupTokenRefused_) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereRefused, objcode::kMissing);
            return objcode::kMissing;
        }
        if (id_.IsEmpty() && lookupToken_.IsEmpty()) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereNoKey, objcode::kMissing);
            return objcode::kMissing;
        }
    }
    if (!id_.IsEmpty()) {
        int r = comItemSet(kIdColumn, id_.Get(), &s->eqList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereId, r);
            return r;
        }
    } else if (s->kind != kStmtSelect) {
        // Without its key a write would reach every bot's row.
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereNoId, objcode::kMissing);
        return objcode::kMissing;
    }
    // The lookup token never narrows a write, even when one is still set from an earlier read.
    if (s->kind != kStmtSelect || lookupToken_.IsEmpty()) return 0;
    // The marker goes in raw, because quoted it would be compared as the text "$1". ExecSelect
    // recognises this item and supplies the token.
    int r = comItemSet(kTokenColumn, kTokenMarker, &s->eqList, kCondRaw);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWhereToken, r);
    return r;
}

// Binds the columns to be written in the way their type needs, stopping at the first failure. The
// id is not among them, as it is the row's key and belongs to SetWhere.
int ChatIoBotDetail::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    struct Item {
        const char* column;
        const CQ5String* value;
        enum { kText, kInt, kSecret } as;
    };
    const Item items[] = {
        {"allow_add_room", &allow_add_room_, Item::kText},
        {"allow_add_contact", &allow_add_contact_, Item::kText},
        {"assign_room_count", &assign_room_count_, Item::kInt},
        {"assign_contact_count", &assign_contact_count_, Item::kInt},
        {"access_token", &access_token_, Item::kSecret},
        {"webhook_url", &webhook_url_, Item::kText},
        {"webhook_access_token", &webhook_access_token_, Item::kSecret},
        {"chatgpt_url", &chatgpt_url_, Item::kText},
        {"chatgpt_apikey", &chatgpt_apikey_, Item::kSecret},
        {"chatgpt_model", &chatgpt_model_, Item::kText},
        {"use_proxy", &use_proxy_, Item::kText},
    };
    for (const Item& it : items) {
        int r = 0;
        switch (it.as) {
        case Item::kText:
            r = s->SetItemFrom(it.column, it.value);
            break;
        case Item::kInt:
            // atoi gives 0 for text without a leading number, so an empty count is written as 0.
            r = s->SetItemInt(it.column, atoi(it.value->Get()));
            break;
        case Item::kSecret:
            // Secrets travel as statement parameters and so stay out of the SQL text.
            r = setParamItem(s, it.column, it.value);
            break;
        }
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBind, r);
            return r;
        }
    }
    return 0;
}

int ChatIoBotDetail::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    // The id is read first because its result tells whether there is a row at all; on the end of
    // the rows or an error the other members keep their values.
    int r = s->GetItem(kIdColumn, &id_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineReadFirst, r);
        return r;
    }
    s->GetItem("allow_add_room", &allow_add_room_);
    s->GetItem("allow_add_contact", &allow_add_contact_);
    s->GetItem("assign_room_count", &assign_room_count_);
    s->GetItem("assign_contact_count", &assign_contact_count_);
    s->GetItem("access_token", &access_token_);
    s->GetItem("webhook_url", &webhook_url_);
    s->GetItem("webhook_access_token", &webhook_access_token_);
    s->GetItem("chatgpt_url", &chatgpt_url_);
    s->GetItem("chatgpt_apikey", &chatgpt_apikey_);
    s->GetItem("chatgpt_model", &chatgpt_model_);
    s->GetItem("use_proxy", &use_proxy_);
    if (allow_add_room_.IsEmpty()) allow_add_room_.Clear();
    if (allow_add_contact_.IsEmpty()) allow_add_contact_.Clear();
    return 0;
}

// Runs the lookup by token itself, because the statement then holds a marker that needs a value; a
// SELECT without that condition goes to the base class.
int ChatIoBotDetail::ExecSelect(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    if (!hasTokenCondition(*s)) return CQ5Object::ExecSelect(s);
    int r = s->BuildSelect(nullptr, false);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSelectBuild, r);
        return r;
    }
    // In the parameter list, not as the first parameter: the trace writes
    // the first.
    const char* params[] = {lookupToken_.Get()};
    r = comExecSql(s->sqlText.c_str(), nullptr, params, 1);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSelectExec, r);
    return r;
}

int ChatIoBotDetail::SetLookupToken(const char* token) {
    int r = lookupToken_.Set(token);
    // The failure is remembered because lookupToken_ alone may look merely empty. SetWhere then
    // refuses every SELECT until a later call succeeds.
    lookupTokenRefused_ = r != 0;
    return r;
}

// Puts a new token into the member only; it reaches the row when BindColumns is used for a write.
// The id is required because it is the key part of the hashed text.
int ChatIoBotDetail::MakeAccessToken() {
    if (id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineAccessNoId);
        return objcode::kMissing;
    }
    int r = chatMakeToken(id_.Get(), &access_token_);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineAccessToken, r);
    return r;
}

int ChatIoBotDetail::MakeWebhookToken() {
    if (id_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineWebhookNoId);
        return objcode::kMissing;
    }
    // The suffix makes the hashed text differ from that of the access token even when both are
    // made for the same id within the same second.
    int r = chatMakeToken(id_.Get(), &webhook_access_token_, kWebhookSuffix);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineWebhookToken, r);
    return r;
}

int ChatIoBotDetail::CheckProxy() {
    // Any value other than "1" counts as off, and the proxy settings are then not read.
    if (strcmp(use_proxy_.Get(), kOn) != 0) return 0;
    CXioProxyServer proxy;
    int r = proxy.Load();
    // A missing settings row is no read error; it goes on to the host and port test below.
    if (r != 0 && r != objcode::kNoRow) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineProxyRead, r);
        return r;
    }
    // Both are needed: a host without a port, or a port without a host, gives
    // kBotProxyWithoutHost.
    if (!proxy.Host().IsEmpty() && !proxy.Port().IsEmpty()) return 0;
    comErrLog("[%s:%d] host:[%s] port:[%s]", kUnit, kLineProxyNoHost, proxy.Host().Get(), proxy.Port().Get());
    return chatcode::kBotProxyWithoutHost;
}
