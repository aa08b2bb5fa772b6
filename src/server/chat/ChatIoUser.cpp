// ChatIoUser: the chat user record (chatiouser.h): the chat members, the
// form fields, the table, keys and conditions, the column binding and
// reading, the checks, the icon and the writes.
//
// Reports under "ChatIoUser"; the statements it runs on the chat tables are
// in ChatIoUser_sql.cpp.
#include "chat/chatiouser.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/appcontext.h"
#include "app/appiosetting.h"
#include "chat/chatcodes.h"
#include "chat/chatiomyuser.h"
#include "data/cq5datadb.h"
#include "data/cq5dbdataio.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"
#include "util/wqstring.h"
#include "yubcom/cq5attach.h"
#include "yubcom/cxioattachimagehelper.h"

namespace {

const char kUnit[] = "ChatIoUser";

// Reporting places of this unit.
constexpr int kLineFieldHidden = 214;
constexpr int kLineField = 262;
constexpr int kLineHiddenCheck = 291;
constexpr int kLineWhereBase = 367;
constexpr int kLineWhereEmail = 381;
constexpr int kLineWhereState = 388;
constexpr int kLineWhereOrder = 395;
constexpr int kLineDeleteKey = 421;
constexpr int kLineBindBase = 446;
constexpr int kLineBindChat = 457;
constexpr int kLineBindExtra = 466;
constexpr int kLineBindExtraItem = 484;
constexpr int kLineReadBase = 512;
constexpr int kLineSelectBase = 548;
constexpr int kLineSelectType = 556;
constexpr int kLineSelectBot = 572;
constexpr int kLineEmailLoad = 603;
constexpr int kLineValidateBase = 641;
constexpr int kLineValidateHidden = 648;
constexpr int kLineValidateLevel = 656;
constexpr int kLineValidateProxy = 671;
constexpr int kLineLevelNoOld = 697;
constexpr int kLineLevelBase = 703;
constexpr int kLineLevelBot = 710;
constexpr int kLineLevelAssistant = 717;
constexpr int kLineModDate = 744;
constexpr int kLineAddFile = 779;
constexpr int kLineStoreIndex = 811;
constexpr int kLineStoreImage = 818;
constexpr int kLineStoreIcon = 829;
constexpr int kLineThumbnail = 851;
constexpr int kLineInsertBase = 884;
constexpr int kLineInsertSelfChat = 891;
constexpr int kLineInsertBot = 897;
constexpr int kLineUpdateNoUser = 923;
constexpr int kLineUpdateStored = 930;
constexpr int kLineUpdateBase = 938;
constexpr int kLineUpdateType = 944;
constexpr int kLineUpdateBot = 950;
constexpr int kLineDeleteBase = 976;
constexpr int kLineDeleteId = 983;
constexpr int kLineDeleteChats = 990;
constexpr int kLineDeleteMark = 996;
constexpr int kLineDeleteBotId = 1003;
constexpr int kLineDeleteBotRow = 1010;
constexpr int kLineSuspendBase = 1036;
constexpr int kLineSuspendId = 1043;
constexpr int kLineSuspendChats = 1055;
constexpr int kLineTypeChange = 1081;
constexpr int kLineBotId = 1107;
constexpr int kLineBotDelete = 1115;
constexpr int kLineBotToken = 1127;
constexpr int kLineBotWrite = 1139;

const char kOn[] = "1";
const char kTemporary[] = "4";
// The states a load by e-mail finds, and their order: active, suspended,
// temporary; the newest first within a state.
const char kEmailStates[] = "'0','4','3'";

// The profile items a user may hide.
const char* const kHiddenItemNames[] = {"birthday", "birth_year", "birthday_month_day", "gender",
                                        "url",      "introduce",  "email",              "phone_number",
                                        nullptr};

const char* orEmpty(const char* s) { return s ? s : ""; }

bool is(const CQ5String& value, const char* text) { return strcmp(value.Get(), text) == 0; }

// Form fields whose values are secrets: their failure lines show them empty.
bool isSecretField(const char* name) {
    for (const char* secret : {"pass", "chatgpt_apikey", "webhook_access_token", "access_token"})
        if (strcasecmp(name, secret) == 0) return true;
    return false;
}

// A flag takes a stored code as it is, without its set checks.
void setCode(CQ5String* to, const char* code) {
    to->CQ5String::SetLen(code, static_cast<int>(strlen(code)));
}

// The record's statement index belongs to the statement set of one call.
struct IndexReset {
    CQ5Object* record;
    // Runs on each way out of the scope, so an early return on an error resets the index too.
    // SaveBotDetail and DeleteUser declare it before their CQ5DataIO, so the index is reset after
    // that object is gone.
    ~IndexReset() { record->SetStatementIndex(-1); }
};

}  // namespace

// Gives an empty text for a null user and for a record that is no ChatIoUser, since dynamic_cast
// yields null for both. Callers can therefore compare the result without a null check.
const char* chatUserTypeOf(const CQ5User* user) {
    const ChatIoUser* chat = dynamic_cast<const ChatIoUser*>(user);
    return chat ? chat->UserType().Get() : "";
}

ChatIoUser::ChatIoUser() {
    SetUseEmailCheck(true);
    ClearFields();
}

ChatIoUser::~ChatIoUser() = default;

bool ChatIoUser::IsGuest() const { return is(user_type_, kGuest); }
bool ChatIoUser::IsBot() const { return is(user_type_, kBot); }
bool ChatIoUser::IsAssistant() const { return is(user_type_, kAssistant); }

// Takes over the helper and destroys an earlier one. ClearFields drops it, so it has to be set
// after the fields are cleared. StoreFile uses it for attachment number 2.
void ChatIoUser::SetIconHelper(std::unique_ptr<CXioAttachImageHelper> helper) { iconHelper_ = std::move(helper); }

// ---- form fields ----

int ChatIoUser::SetField(const char* name, const char* value) {
    const char* field = orEmpty(name);
    if (strcasecmp(field, "hidden_item") == 0) {
        // Each hidden_item field adds to the list, so a form may send it repeatedly. The whole
        // list is checked after each addition, and one bad word empties all of it, not just the
        // last word.
        int r = hidden_item_.AppendWord(value);
        if (r == 0) r = CheckHiddenItems();
        if (r != 0) {
            hidden_item_.Clear();
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineFieldHidden, r);
        }
        return r;
    }
    const struct {
        const char* name;
        CQ5String* member;
    } forms[] = {
        {"url", &url_},
        {"introduce", &introduce_},
        {"user_type", &user_type_},
        {"invitation_by", &invitation_by_},
        {"company_name", &company_name_},
        {"connect_state", &connect_state_},
        {"issue_access_token", &issueAccessToken_},
        {"issue_webhook_token", &issueWebhookToken_},
    };
    // The name is offered in turn to the members listed above, to botDetail_ and to the base user.
    // own keeps a listed member whose Set failed from being offered further. botDetail_ passes a
    // name on only by answering kUnknownField; any other error from it is final.
    int r = objcode::kUnknownField;
    bool own = false;
    for (const auto& f : forms) {
        if (strcasecmp(field, f.name) == 0) {
            r = f.member->Set(value);
            own = true;
            break;
        }
    }
    if (!own) {
        r = botDetail_.SetField(name, value);
        if (r == objcode::kUnknownField) r = CQ5User::SetField(name, value);
    }
    if (r != 0) {
        const char* shown = isSecretField(field) ? "" : orEmpty(value);
        comErrLog("[%s:%d] ret:[%d] name:[%s] val:[%s]", kUnit, kLineField, r, field, shown);
    }
    return r;
}

int ChatIoUser::CheckHiddenItems() {
    // Run after each added word and again before a write, since a read can fill the list without
    // this check. The null pointer at the end of kHiddenItemNames marks where the allowed words
    // stop.
    int r = comCheckAllowedWords(hidden_item_.CQ5String::Get(), kHiddenItemNames, nullptr);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineHiddenCheck, r);
    return r;
}

bool ChatIoUser::IsItemShown(const char* word) const {
    return !appHasItemWord(hidden_item_.CQ5String::Get(), word);
}

void ChatIoUser::ClearFields() {
    CQ5User::ClearFields();
    hidden_item_.Set(kDefaultHiddenItems);
    url_.Clear();
    introduce_.Clear();
    invitation_by_.Clear();
    company_name_.Clear();
    connect_state_.CQ5String::Clear();
    user_type_.Clear();
    // While this is empty, UpdateUser fetches the stored type from the database before it writes.
    previousUserType_.CQ5String::Clear();
    cyubtypeSetOff(&issueAccessToken_);
    cyubtypeSetOff(&issueWebhookToken_);
    botDetail_.ClearFields();
    iconHelper_.reset();
}

// ---- table, keys and conditions ----

bool ChatIoUser::ReadsBotJoin(const CQ5DataDB* statement) const {
    // The join is for a full record read by a SELECT, with botJoin_ on and no group join under
    // way. SetTable, SetWhere, GetKeyPrefix and SelectColumns rest on the same conditions and must
    // be changed together: a column named with a. or b. makes the statement fail when the table is
    // not aliased.
    return statement && statement->kind == kStmtSelect && IsFullRecord() && !joinGroup_ && botJoin_;
}

int ChatIoUser::SetTable(CQ5DataDB* statement) {
    int r = CQ5User::SetTable(statement);
    if (r != 0 || !ReadsBotJoin(statement)) return r;
    return statement->table.Set(kBotJoinTable);
}

int ChatIoUser::GetKeyPrefix(char* buffer) {
    if (!buffer) return objcode::kMissing;
    // The buffer arrives holding the statement's kind. Only a SELECT reads
    // the join; an update or delete names the plain table's column.
    const bool select = atoi(buffer) == kStmtSelect;
    // The kind has been read by now; clearing the buffer any earlier would leave atoi an empty
    // text. The empty buffer is the answer for a plain table, and the join gets "a.".
    buffer[0] = '\0';
    if (select && IsFullRecord() && !joinGroup_ && botJoin_) snprintf(buffer, kKeyPrefixSize, "a.");
    return 0;
}

int ChatIoUser::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (chatEmailKey_.IsEmpty()) {
        // The id condition of a bot-join SELECT is written as the group
        // join writes it: "a.id".
        const bool aliased = ReadsBotJoin(statement);
        // The base sees joinGroup_ on for this one call. aliased is worked out beforehand because
        // ReadsBotJoin is false while joinGroup_ is on. The flag is put back before the result is
        // looked at, so an error cannot leave it on.
        if (aliased) joinGroup_ = true;
        int r = CQ5User::SetWhere(statement);
        if (aliased) joinGroup_ = false;
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereBase, r);
        return r;
    }
    // From here the user is sought by chatEmailKey_, and the base's conditions are not added.
    // LoadByLowerEmail has already put the key in lower case, so only the column needs LOWER.
    int r = comItemSet("LOWER(email_)", chatEmailKey_.Get(), &statement->eqList, kCondEscaped);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereEmail, r);
        return r;
    }
    // kEmailStates brings its own quotes and commas, hence kCondRaw.
    r = comItemSet("user_state", kEmailStates, &statement->inList, kCondRaw);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineWhereState, r);
        return r;
    }
    // This, not the order inside kEmailStates, ranks the rows: ascending user_state gives 0, 3, 4,
    // and within one state the highest sequence_ comes first.
    r = comItemAppend("user_state", "asc", &statement->orderByList, kCondEscaped);
    if (r == 0) r = comItemAppend("sequence_", "desc", &statement->orderByList, kCondEscaped);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhereOrder, r);
    return r;
}

int ChatIoUser::BindKey(CQ5DataDB* statement, const CQ5Id* idValue) {
    // The state is a condition on top of the base's key, so a DELETE aimed at a user in another
    // state matches no row. Other kinds of statement go to the base unchanged.
    if (statement && statement->kind == kStmtDelete) {
        // Only a temporary user's row is ever removed.
        int r = comItemSet("user_state", kTemporary, &statement->eqList, kCondEscaped);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineDeleteKey, r);
            return r;
        }
    }
    return CQ5User::BindKey(statement, idValue);
}

int ChatIoUser::SelectColumns(CQ5DataDB* statement) {
    int r = CQ5User::SelectColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelectBase, r);
        return r;
    }
    // A short record or a group join gets just the two extra columns that ReadFrom looks for. A
    // full record without the bot join needs nothing beyond the base's columns; with it, the
    // user's row comes as a.* and the b. columns are there for botDetail_, which ReadPersonal
    // fills.
    if (!IsFullRecord() || joinGroup_) {
        r = statement->AddSelectColumn("user_type");
        if (r == 0) r = statement->AddSelectColumn("connect_state");
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineSelectType, r);
        return r;
    }
    if (!botJoin_) return 0;
    for (const char* column : {"a.*", "b.allow_add_room", "b.allow_add_contact", "b.assign_room_count",
                               "b.assign_contact_count", "b.access_token", "b.webhook_url",
                               "b.webhook_access_token", "b.chatgpt_url", "b.chatgpt_apikey", "b.chatgpt_model",
                               "b.use_proxy"}) {
        r = statement->AddSelectColumn(column);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSelectBot, r);
            return r;
        }
    }
    return 0;
}

// ---- columns ----

int ChatIoUser::BindColumns(CQ5DataDB* statement) {
    int r = CQ5User::BindColumns(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineBindBase, r);
        return r;
    }
    const struct {
        const char* column;
        const CQ5String* value;
    } items[] = {
        {"url_", &url_},
        {"introduce_", &introduce_},
        {"user_type", &user_type_},
        {"company_name", &company_name_},
    };
    for (const auto& it : items) {
        r = statement->SetItemFrom(it.column, it.value);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineBindChat, r, it.value->Get());
            return r;
        }
    }
    r = BindExtraColumns(statement);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineBindExtra, r);
    return r;
}

int ChatIoUser::BindExtraColumns(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    const struct {
        const char* column;
        const CQ5String* value;
    } items[] = {
        {"hidden_item", &hidden_item_},
        {"invitation_by", &invitation_by_},
        {"connect_state", &connect_state_},
    };
    for (const auto& it : items) {
        int r = statement->SetItem(it.column, it.value->CQ5String::Get());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d][%s]", kUnit, kLineBindExtraItem, r, it.value->CQ5String::Get());
            return r;
        }
    }
    return 0;
}

int ChatIoUser::ReadFrom(CQ5DataDB* statement) {
    int r = CQ5User::ReadFrom(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineReadBase, r);
        return r;
    }
    // Remembers the type the row holds before a form can change user_type_; AfterTypeChange
    // compares the two. If the column could not be read, previousUserType_ is left alone, and
    // UpdateUser looks the type up itself when it is empty.
    if (statement->GetItem("user_type", &user_type_) == 0) setCode(&previousUserType_, user_type_.Get());
    statement->GetItem("connect_state", &connect_state_);
    return 0;
}

int ChatIoUser::ReadPersonal(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    CQ5User::ReadPersonal(statement);
    statement->GetItem("hidden_item", &hidden_item_);
    statement->GetItem("url_", &url_);
    statement->GetItem("introduce_", &introduce_);
    statement->GetItem("invitation_by", &invitation_by_);
    statement->GetItem("company_name", &company_name_);
    botDetail_.ReadFrom(statement);
    return 0;
}

// ---- loads ----

int ChatIoUser::LoadByLowerEmail(const char* email) {
    // Finds a user by address without regard to letter case. There is no early return between
    // filling and clearing chatEmailKey_: a failed step only skips the next ones, so the key is
    // cleared on failure too. If the key cannot be prepared, no load is tried and id_ is kept.
    int r = chatEmailKey_.Set(email);
    if (r == 0) r = chatEmailKey_.ToLower();
    if (r == 0) {
        // The found user's id, whatever id the object held: a kept id would
        // send this user's next write to the other user's row.
        id_.Clear();
        r = CQ5Object::Load();
    }
    // The key serves this load alone: kept, it would join the id of every
    // later load, update and delete of this object as a second condition.
    chatEmailKey_.Clear();
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineEmailLoad, r);
    return r;
}

// ---- checks ----

int ChatIoUser::ValidateForWrite(CQ5DataDB* statement) {
    // This has to come before the base check, which then sees these three fields empty. An empty
    // level_ also reads as 0 in the test further down, so a level left on the object does not get
    // a bot refused there.
    if (IsBot() || IsAssistant()) {
        login_id_.Clear();
        email_.Clear();
        level_.Clear();
    }
    int r = CQ5User::ValidateForWrite(statement);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineValidateBase, r);
        return r;
    }
    r = CheckHiddenItems();
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineValidateHidden, r);
        return r;
    }
    // A user who is not inner may not carry a level: a guest with level 1 is refused with
    // kOnlyInnerAdmin. Group memberships are dropped without an error instead, and so is the
    // company name of anyone but a guest.
    if (!is(user_type_, kInner)) {
        if (atoi(level_.Get()) != 0) {
            comErrLog("[%s:%d]", kUnit, kLineValidateLevel);
            return chatcode::kOnlyInnerAdmin;
        }
        // Only inner users belong to groups.
        if (groupList_) groupList_->ClearFields();
    }
    if (!IsGuest()) company_name_.Clear();
    // The proxy is checked only for an active bot, so an inactive one can be saved with a setting
    // that would fail the check.
    if (IsBot() && IsActive()) {
        r = botDetail_.CheckProxy();
        if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineValidateProxy, r);
    }
    return r;
}

int ChatIoUser::CheckLevelChange(CQ5User* op, CQ5User* oldRecord) {
    int r = CQ5User::CheckLevelChange(op, oldRecord);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, oldRecord ? kLineLevelBase : kLineLevelNoOld, r);
        return r;
    }
    const char* before = chatUserTypeOf(oldRecord);
    // Nobody moves into or out of the bot and assistant types. Inner to guest passes, as neither
    // side is a bot or an assistant; inner to bot is refused, and bot to assistant is refused
    // already in the bot round.
    for (const auto& kind : {std::make_pair(kBot, kLineLevelBot), std::make_pair(kAssistant, kLineLevelAssistant)}) {
        const bool was = strcmp(before, kind.first) == 0;
        if (was != is(user_type_, kind.first)) {
            comErrLog("[%s:%d]", kUnit, kind.second);
            return chatcode::kTypeChangeRefused;
        }
    }
    return 0;
}

// ---- passwords ----

int ChatIoUser::UpdatePwdModDate(CQ5User* oldRecord) {
    if (IsBot() || IsAssistant()) {
        // No password: the row gets NULL.
        pass_.Clear();
        passwordSet_ = false;
        // The old record's date is kept, so saving a bot does not move it; without an old record
        // pwdmoddate_ stays as it is.
        if (oldRecord) {
            const char* date = oldRecord->PwdModDate().Get();
            pwdmoddate_.CQ5String::SetLen(date, static_cast<int>(strlen(date)));
        }
        return 0;
    }
    int r = CQ5User::UpdatePwdModDate(oldRecord);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineModDate, r);
    return r;
}

int ChatIoUser::AddPassChangeLog(CQ5User* oldRecord) {
    // The old state decides, so the change that turns a temporary user into an active one is not
    // logged either.
    if (oldRecord && is(oldRecord->UserState(), kTemporary)) return 0;
    return CQ5User::AddPassChangeLog(oldRecord);
}

int ChatIoUser::CheckPasswordPolicy(CQ5User* oldRecord) {
    // For a temporary user, a password that is the placeholder or was not given becomes an empty
    // one that counts as given. The base policy then judges that empty text with passwordSet_ on.
    if (oldRecord && is(oldRecord->UserState(), kTemporary) &&
        (strcmp(pass_.Get(), kPasswordPlaceholder) == 0 || !passwordSet_)) {
        pass_.Clear();
        passwordSet_ = true;
    }
    return CQ5User::CheckPasswordPolicy(oldRecord);
}

// ---- the icon ----

int ChatIoUser::AddFile(const char* path, const char* logical, const char* mime, int /*index*/) {
    // The icon is number 1 and goes first; the stored icon is learnt first
    // (a user is read with attachments off), so that the new one replaces it.
    int r = AddOnlyImage(path, logical, mime, true);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineAddFile, r);
    return r;
}

// True with either helper. StoreFile asks the base's version by name, because this one is also
// true when only iconHelper_ is set, and that helper does not handle attachment number 1.
bool ChatIoUser::HasImageHelper() { return CXioObjAttach::HasImageHelper() || iconHelper_ != nullptr; }

int ChatIoUser::StoreFile(const char* directory, int index) {
    const CQ5Attach* item = Attachments().At(index);
    if (!directory || !item) {
        comErrLog("[%s:%d] cnt:[%d] no:[%d]", kUnit, kLineStoreIndex, Attachments().Count(), index);
        return objcode::kMissing;
    }
    // The number in the physical name decides, not the index: 1 goes to the base's image helper, 2
    // to iconHelper_. Another number, or a helper that is not set, means no work here and a result
    // of 0.
    const int number = comAttachNumber(item->physical_name.Get());
    if (number == 1 && CXioObjAttach::HasImageHelper()) {
        int r = CXioObjAttach::StoreFile(directory, index);
        if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineStoreImage, r);
        return r;
    }
    if (number == 2 && iconHelper_) {
        char path[kIconPathSize];
        snprintf(path, sizeof path, "%s/%s", directory, item->physical_name.Get());
        int r = iconHelper_->Process(path);
        if (r != 0) comErrLog("[%s:%d] ret:[%d] path:[%s]", kUnit, kLineStoreIcon, r, path);
        return r;
    }
    return 0;
}

int ChatIoUser::GetThumbnailUrl(WQString* out, bool thumbnail) {
    int index = Attachments().FindByNumber(1);
    // A user without attachment number 1 gets the default icon, which counts as success.
    if (index < 0) {
        DefaultIconPath(out);
        return 0;
    }
    int r = ThumbnailUrl(index, out, thumbnail);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineThumbnail, r);
    return r;
}

void ChatIoUser::DefaultIconPath(WQString* out) {
    if (!out) return;
    AppContext* app = appContext();
    const char* docroot = app ? app->GetDocRoot() : "";
    out->Format(kDefaultIconFormat, orEmpty(docroot), kDefaultIcon);
}

void ChatIoUser::GetExtraText(WQString* out) {
    if (out) out->Set("");
}

// ---- writes ----

int ChatIoUser::InsertUser(const char* retype, CQ5User* op) {
    // The base insert comes first because the steps after it use GetId, the id of the new row. A
    // later failure is returned as it is; nothing here takes the inserted row back.
    int r = CQ5User::InsertUser(retype, op);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineInsertBase, r);
        return r;
    }
    {
        ChatIoMyUser self;
        r = chatCreateSelfChat(&self, GetId(), name_.Get());
    }
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertSelfChat, r);
        return r;
    }
    r = SaveBotDetail(kInsertMode);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineInsertBot, r);
    return r;
}

int ChatIoUser::UpdateUser(const char* idText, const char* retype, CQ5User* op, bool updateGroups) {
    // Already filled when ReadFrom read the type. Otherwise it must be fetched now, before the
    // base update overwrites it in the row.
    if (previousUserType_.IsEmpty()) {
        // The stored type decides whether the type changes.
        AppContext* app = appContext();
        CQ5User* stored = app ? app->NewUser() : nullptr;
        if (!stored) {
            comErrLog("[%s:%d] errno:[%d]", kUnit, kLineUpdateNoUser, errno);
            return objcode::kNoMemory;
        }
        stored->SetNoStateCheck(true);
        int r = stored->LoadById(idText);
        if (r == 0) setCode(&previousUserType_, chatUserTypeOf(stored));
        // Released before r is tested, so that the error path gives the record back as well. The
        // type has to be taken from it before this.
        app->ReleaseUser(stored);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineUpdateStored, r);
            return r;
        }
    }
    int r = CQ5User::UpdateUser(idText, retype, op, updateGroups);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineUpdateBase, r);
        return r;
    }
    // Must stand between the update and the setCode below: once previousUserType_ equals
    // user_type_, AfterTypeChange sees no change.
    r = AfterTypeChange();
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineUpdateType, r);
        return r;
    }
    // The row now holds this type.
    setCode(&previousUserType_, user_type_.Get());
    r = SaveBotDetail(kUpdateMode);
    if (r != 0) comErrLog("[%s:%d] ret[%d]", kUnit, kLineUpdateBot, r);
    return r;
}

int ChatIoUser::AfterTypeChange() {
    // Becoming a guest sets the mark, going from guest to inner takes it off, and other changes
    // leave it alone. An unchanged type ends here, so an ordinary save does not touch the mark.
    if (is(user_type_, previousUserType_.Get())) return 0;
    int r = 0;
    if (IsGuest()) {
        r = UpdateInvitedUserMark(true);
    } else if (is(previousUserType_, kGuest) && is(user_type_, kInner)) {
        r = UpdateInvitedUserMark(false);
    }
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineTypeChange, r);
    return r;
}

int ChatIoUser::DeleteUser(const char* idText, CQ5User* op) {
    int r = CQ5User::DeleteUser(idText, op);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineDeleteBase, r);
        return r;
    }
    CQ5IdH id;
    // The chats and the bot row are found by the id in idText, so for them it does not matter
    // which id this object holds.
    r = id.Set(orEmpty(idText));
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineDeleteId, r);
        return r;
    }
    r = chatSuspendUserChats(id.Get());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineDeleteChats, r);
        return r;
    }
    r = UpdateInvitedUserMark(false);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineDeleteMark, r);
        return r;
    }
    r = botDetail_.SetId(id.Get());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineDeleteBotId, r);
        return r;
    }
    IndexReset reset{&botDetail_};
    CQ5DataIO io;
    r = io.DeleteWhere(&botDetail_);
    // A user who is no bot has no detail row to delete, so kNoRow is no failure.
    if (r == objcode::kNoRow) r = 0;
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineDeleteBotRow, r);
    return r;
}

int ChatIoUser::SetSuspended(const char* idText, const char* suspend) {
    int r = CQ5User::SetSuspended(idText, suspend);
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineSuspendBase, r);
        return r;
    }
    CQ5Id id;
    r = id.Set(orEmpty(idText));
    if (r != 0) {
        comErrLog("[%s:%d] ret[%d]", kUnit, kLineSuspendId, r);
        return r;
    }
    // Only the text "1" suspends; any other text restores. The mark follows the chats and is left
    // alone if they failed. suspend must not be null, as strcmp reads it.
    if (strcmp(suspend, kOn) == 0) {
        r = chatSuspendUserChats(id.Get());
        if (r == 0) r = UpdateInvitedUserMark(false);
    } else {
        r = chatRestoreUserChats(id.Get());
        if (r == 0) r = UpdateInvitedUserMark(true);
    }
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineSuspendChats, r);
    return r;
}

int ChatIoUser::SaveBotDetail(int mode) {
    int r = botDetail_.SetId(GetId());
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBotId, r);
        return r;
    }
    IndexReset reset{&botDetail_};
    CQ5DataIO io;
    // A user who is no bot must have no detail row, so one left over is deleted, and finding none
    // counts as success. This applies to inserts and updates alike.
    if (!IsBot()) {
        r = io.DeleteWhere(&botDetail_);
        if (r == objcode::kNoRow) r = 0;
        if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBotDelete, r);
        return r;
    }
    // Counts that were not read would be overwritten with 0.
    if (mode == kUpdateMode && botDetail_.AssignContactCount().IsEmpty()) return 0;
    // Tokens are made before the write so that the new ones are stored by it. An update whose
    // counts were not read has returned by now, so it makes no token even when one was requested.
    if (is(issueAccessToken_, kOn)) r = botDetail_.MakeAccessToken();
    if (r == 0 && is(issueWebhookToken_, kOn)) r = botDetail_.MakeWebhookToken();
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBotToken, r);
        return r;
    }
    // One path serves both modes: a bot whose detail row is there has it updated, and one without
    // gets a new row.
    r = io.BeginChange(&botDetail_);
    if (r == 0) r = io.UpdateOrInsert(&botDetail_);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineBotWrite, r);
    return r;
}
