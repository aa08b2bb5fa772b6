#include "chat/chatiochat.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/appcodes.h"
#include "chat/chatcodes.h"
#include "chat/chatcontext.h"
#include "chat/chatiocontactuser.h"
#include "chat/chatiouser.h"
#include "chat/chatiosetting.h"
#include "data/cq5datadb.h"
#include "data/q5appcontext.h"
#include "data/q5objcodes.h"
#include "util/comerrlog.h"

namespace {

const char kUnit[] = "ChatIoChat";

// Reporting places of this unit.
constexpr int kLineField = 187;
constexpr int kLineFieldDownload = 181;
constexpr int kLineWhere = 254;
constexpr int kLineBind = 301;
constexpr int kLineBindReaction = 296;
constexpr int kLineRead = 352;
constexpr int kLineValidateAttach = 414;
constexpr int kLineValidateType = 420;
constexpr int kLineValidateName = 426;
constexpr int kLineValidateNoSettings = 456;
constexpr int kLineValidateDownload = 462;
constexpr int kLineValidateManager = 471;
constexpr int kLineValidateRelease = 477;
constexpr int kLineValidateReaction = 485;
constexpr int kLineValidateIcon = 493;
constexpr int kLineAddFile = 532;
constexpr int kLineTitleText = 584;
constexpr int kLineTitleLookup = 611;
constexpr int kLineTitleContact = 619;

// Title words of the current language.
const char kWordRoom[] = "chattitleroom";
const char kWordContact[] = "chattitlecontact";
const char kWordMyRoom[] = "chattitlemyroom";
const char kWordNoName[] = "comdatanothing";
const char kOneToOne[] = "u";

const char kTable[] = "TM_CHAT";
const char kAttachTable[] = "TM_CHAT_ICON";
const char kKind[] = "room";

const char kGroupRoom[] = "g";
const char kOn[] = "1";
const char kDeny[] = "0";
const char kAllowImage[] = "1";
const char kAllow[] = "2";
const char kReactionOff[] = "0";

// Binding positions (1-based) with their own rules.
constexpr int kColSizeLimit = 22;
constexpr int kColTotalSize = 23;
constexpr int kColTotalMember = 24;
constexpr int kColCategory = 27;
// Positions whose failure line names the column and the value.
constexpr int kColReactionFirst = 15;
constexpr int kColReactionLast = 17;

const char* orEmpty(const char* s) { return s ? s : ""; }
bool is(const char* text, const char* code) { return strcmp(text, code) == 0; }

// A word of the current language; "" when there is none.
const char* word(const char* name) {
    Q5AppContext* app = q5App();
    return app ? orEmpty(app->GetWord(name)) : "";
}

// out := the word, the separator and the name.
int setTitle(CQ5String* out, const char* head, const char* separator, const char* name) {
    int r = out->Set(head);
    if (r == 0) r = out->Append(separator);
    if (r == 0) r = out->Append(name);
    if (r != 0) comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, kLineTitleText, r, errno);
    return r;
}

}  // namespace

ChatIoChat::ChatIoChat() {
    ChatIoChat::ClearFields();
    total_member_.SetMin("0");
    downloadChanged_ = false;
}

ChatIoChat::~ChatIoChat() = default;

void ChatIoChat::Columns(Column (&out)[kColumns]) {
    const Column columns[kColumns] = {
        {"chat_type", &chat_type_, "chat_type"},
        {"manager_permit", &manager_permit_, "manager_permit"},
        {"public_", &public_, "public"},
        {"chat_state", &chat_state_, nullptr},
        {"allow_show_member", &allow_show_member_, "allow_show_member"},
        {"allow_upload", &allow_upload_, "allow_upload"},
        {"allow_download", &allow_download_, "allow_download"},
        {"allow_download_external", &allow_download_external_, "allow_download_external"},
        {"allow_download_mobile", &allow_download_mobile_, "allow_download_mobile"},
        {"allow_add_task", &allow_add_task_, "allow_add_task"},
        {"allow_add_schedule", &allow_add_schedule_, "allow_add_schedule"},
        {"allow_add_question", &allow_add_question_, "allow_add_question"},
        {"allow_add_reminder", &allow_add_reminder_, "allow_add_reminder"},
        {"allow_send_message", &allow_send_message_, "allow_send_message"},
        {"allow_use_reaction", &allow_use_reaction_, "allow_use_reaction"},
        {"allow_use_reaction_member", &allow_use_reaction_member_, "allow_use_reaction_member"},
        {"allow_add_topic", &allow_add_topic_, "allow_add_topic"},
        {"allow_leave_room", &allow_leave_room_, "allow_leave_room"},
        {"name_", &name_, "name"},
        {"memo_", &memo_, "memo"},
        {"created_by", &created_by_, nullptr},
        {"total_size_limit", &total_size_limit_, "total_size_limit"},
        {"total_size", &total_size_, nullptr},
        {"total_member", &total_member_, nullptr},
        {"exist_invited_user", &exist_invited_user_, nullptr},
        {"release_to_specified_group", &release_to_specified_group_, "release_to_specified_group"},
        {"category_id", &category_id_, "category_id"},
    };
    for (int i = 0; i < kColumns; ++i) out[i] = columns[i];
}

CQ5String* ChatIoChat::MemberOfForm(const char* name, bool* download) {
    *download = false;
    Column columns[kColumns];
    Columns(columns);
    for (const Column& c : columns) {
        if (!c.form || strcasecmp(name, c.form) != 0) continue;
        *download = c.member == &allow_download_ || c.member == &allow_download_external_ ||
                    c.member == &allow_download_mobile_;
        return c.member;
    }
    return nullptr;
}

int ChatIoChat::SetField(const char* name, const char* value) {
    bool download = false;
    CQ5String* member = MemberOfForm(orEmpty(name), &download);
    if (!member) return objcode::kUnknownField;
    int r = member->Set(value);
    if (download) {
        if (r != 0) {
            comErrLog("[%s:%d] ret[%d]", kUnit, kLineFieldDownload, r);
            return r;
        }
        downloadChanged_ = true;
        return 0;
    }
    if (r != 0) comErrLog("[%s:%d] ret:[%d] fld:[%s] val:[%s]", kUnit, kLineField, r, name, orEmpty(value));
    return r;
}

const char* ChatIoChat::GetDisplayName() const { return name_.Get(); }

void ChatIoChat::ClearFields() {
    chat_type_.Clear();
    manager_permit_.Clear();
    chat_state_.Clear();
    for (CyubUseFlg* off : {&public_, &allow_show_member_, &allow_upload_, &allow_add_task_, &allow_add_schedule_,
                            &allow_add_question_, &allow_add_reminder_, &allow_send_message_, &allow_use_reaction_,
                            &allow_add_topic_, &allow_leave_room_, &exist_invited_user_,
                            &release_to_specified_group_})
        cyubtypeSetOff(off);
    for (ChatFlgAllowDL* dl : {&allow_download_, &allow_download_external_, &allow_download_mobile_}) dl->Set(kDeny);
    allow_use_reaction_member_.Set(kReactionOff);
    name_.Clear();
    memo_.Clear();
    created_by_.Clear();
    total_size_limit_.Clear();
    total_size_.Set("0");
    total_member_.Set("0");
    category_id_.Clear();
    CXioObjAttach::ClearFields();
}

int ChatIoChat::SetTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    statement->table.Set(kTable);
    return 0;
}

int ChatIoChat::SetWhere(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    if (id_.IsEmpty()) return 0;
    int r = statement->SetKey("id", &id_);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineWhere, r);
    return r;
}

int ChatIoChat::BindColumns(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    Column columns[kColumns];
    Columns(columns);
    for (int pos = 1; pos <= kColumns; ++pos) {
        const Column& c = columns[pos - 1];
        int r = 0;
        switch (pos) {
        case kColSizeLimit:
            // No limit is NULL; a limit an unquoted number.
            r = s->SetItemIntObj(c.name, &total_size_limit_);
            break;
        case kColTotalSize:
            // A room read with a NULL size writes NULL back, never an empty
            // number, which would break the statement.
            r = total_size_.IsEmpty() ? s->SetItem(c.name, "") : s->SetItemRawFrom(c.name, &total_size_);
            break;
        case kColTotalMember:
            r = s->SetItemInt(c.name, atoi(total_member_.Get()));
            break;
        case kColCategory:
            if (is(chat_type_.Get(), kGroupRoom)) r = s->SetItemFrom(c.name, c.member);
            break;
        default:
            r = s->SetItemFrom(c.name, c.member);
            break;
        }
        if (r == 0) continue;
        if (pos >= kColReactionFirst && pos <= kColReactionLast)
            comErrLog("[%s:%d] ret:[%d], %s:[%s]", kUnit, kLineBindReaction, r, c.name, c.member->Get());
        else
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineBind, r);
        return r;
    }
    return 0;
}

int ChatIoChat::ReadFrom(CQ5DataDB* s) {
    if (!s) return objcode::kMissing;
    int r = s->GetItem("id", &id_);
    if (objcode::EndsRead(r)) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineRead, r);
        return r;
    }
    Column columns[kColumns];
    Columns(columns);
    for (const Column& c : columns) s->GetItem(c.name, c.member);
    return 0;
}

void ChatIoChat::LowerDownloads() {
    const char* general = allow_download_.Get();
    for (ChatFlgAllowDL* dl : {&allow_download_external_, &allow_download_mobile_}) {
        if (is(general, kDeny))
            dl->Set(kDeny);
        else if (is(general, kAllowImage) && is(dl->Get(), kAllow))
            dl->Set(kAllowImage);
    }
}

int ChatIoChat::CheckDownloadWithSystem() {
    ChatContext* app = chatContext();
    ChatIoSetting* settings = app ? app->GetChatSettings() : nullptr;
    if (!settings) {
        comErrLog("[%s:%d]", kUnit, kLineValidateNoSettings);
        return chatcode::kNoChatSettings;
    }
    int r = settings->CheckRoomDownload(allow_download_, allow_download_external_, allow_download_mobile_);
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineValidateDownload, r);
    return r;
}

int ChatIoChat::ValidateForWrite(CQ5DataDB* statement) {
    int r = CXioObjAttach::ValidateForWrite(statement);
    if (r != 0) {
        comErrLog("[%s:%d] ret:[%d]", kUnit, kLineValidateAttach, r);
        return r;
    }
    if (chat_type_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateType);
        return q5code::kRequired;
    }
    const bool group = is(chat_type_.Get(), kGroupRoom);
    if (group && name_.IsEmpty()) {
        comErrLog("[%s:%d]", kUnit, kLineValidateName);
        return q5code::kRequired;
    }
    LowerDownloads();
    if (group && downloadChanged_) {
        r = CheckDownloadWithSystem();
        if (r != 0) return r;
    }
    // A private room is run by its managers and released to no group.
    if (!is(public_.Get(), kOn)) {
        r = manager_permit_.Set(kOn);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]", kUnit, kLineValidateManager, r);
            return r;
        }
        r = release_to_specified_group_.Set("off");
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d]", kUnit, kLineValidateRelease, r);
            return r;
        }
    }
    if (!is(allow_use_reaction_.Get(), kOn)) {
        r = allow_use_reaction_member_.Set(kReactionOff);
        if (r != 0) {
            comErrLog("[%s:%d] ret:[%d] value:[%s]", kUnit, kLineValidateReaction, r, kReactionOff);
            return r;
        }
    }
    // Only group rooms carry an icon.
    if (!group && Attachments().Count() > 0) {
        comErrLog("[%s:%d] chat_type:[%s]", kUnit, kLineValidateIcon, chat_type_.Get());
        return chatcode::kIconNotGroupRoom;
    }
    return 0;
}

int ChatIoChat::SetAttachTable(CQ5DataDB* statement) {
    if (!statement) return objcode::kMissing;
    statement->table.Set(kAttachTable);
    return 0;
}

int ChatIoChat::AddFile(const char* path, const char* logical, const char* mime, int /*index*/) {
    // The room has one icon, number 1: a new one replaces it (the stored one
    // learnt first when the room was not read with its icon).
    int r = AddOnlyImage(path, logical, mime, true);
    if (r != 0) comErrLog("[%s:%d] ret:[%d]", kUnit, kLineAddFile, r);
    return r;
}

int ChatIoChat::RecountSizes(const char* /*directory*/) { return 0; }

const char* ChatIoChat::AttachKind() const { return kKind; }

int ChatIoChat::GetTitle(CQ5String* out) {
    if (!out) return objcode::kMissing;
    ChatContext* chat = chatContext();
    const char* separator = chat ? chat->GetTitleSeparator() : " : ";
    if (is(chat_type_.Get(), kGroupRoom)) return setTitle(out, word(kWordRoom), separator, name_.Get());
    if (is(chat_type_.Get(), kOneToOne)) return ContactTitle(out, word(kWordContact), separator);
    int r = out->Set(word(kWordMyRoom));
    if (r != 0) comErrLog("[%s:%d]ret[%d]errno[%d]", kUnit, kLineTitleText, r, errno);
    return r;
}

int ChatIoChat::ContactTitle(CQ5String* out, const char* head, const char* separator) {
    ChatContext* chat = chatContext();
    const std::string self = chat ? chat->SignedInUserId() : "";
    std::string partnerId;
    int r = self.empty() ? appcode::kNoLoginUser : chatFindChatPartner(self.c_str(), GetId(), &partnerId);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]chat_type[%s]", kUnit, kLineTitleLookup, r, "user");
        return r;
    }
    ChatIoUser partner;
    r = partner.LoadById(partnerId.c_str());
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]contact[%s]", kUnit, kLineTitleContact, r, partnerId.c_str());
        return r;
    }
    const char* name = partner.Name().Get();
    return setTitle(out, head, separator, *name ? name : word(kWordNoName));
}
