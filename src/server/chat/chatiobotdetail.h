// ChatIoBotDetail: the settings of a bot user, its row of TM_BOT_USER with the
// user's id: whether it may create rooms and add contacts, the rooms and
// contacts assigned to it, its access token, the webhook it calls (address
// and token), the chat-completion service it uses (address, key, model) and
// whether it goes through the proxy server. A chat user embeds one, reads it
// with the user (the bot join) and writes or deletes it with the user.
//
// Secrets: the access token, the webhook token and the service key reach the
// server only as numbered statement parameters, never inside the statement
// text and never as the first parameter (which the database trace writes);
// the SELECT by token passes the token in the parameter list the same way.
// No diagnostic line carries them.
//
// Keys: a write (insert, update, delete) is always by id; without an id it is
// refused before anything is sent, so no write reaches every bot's row. A
// read is by id, by lookup token or by both; with neither, or after a
// refused lookup token, it is refused the same way and finds nothing.
#pragma once
#include "app/apptype.h"
#include "app/cyubtype.h"
#include "chat/chattype.h"
#include "data/cq5number.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class ChatIoBotDetail : public CQ5Object {
public:
    static constexpr char kTable[] = "TM_BOT_USER";
    static constexpr char kDefaultModel[] = "gpt-3.5-turbo";
    // The suffix of the webhook token's source text.
    static constexpr char kWebhookSuffix[] = "webhook";

    ChatIoBotDetail();
    ~ChatIoBotDetail() override;

    // allow_add_room, allow_add_contact, webhook_url, webhook_access_token,
    // chatgpt_url, chatgpt_apikey, chatgpt_model, use_proxy (any case): the
    // member's Set; a refusal is logged (the token and the key written
    // empty) and returned. Any other name, or none: -70, logged.
    int SetField(const char* name, const char* value) override;
    // allow_add_room "1", allow_add_contact "i", the counts empty, the model
    // "gpt-3.5-turbo", use_proxy "0" (also its saved default); the access
    // token, the webhook address and token, the service address and key
    // emptied, so that a reused object never writes one bot's secrets into
    // another bot's row.
    void ClearFields() override;
    // "TM_BOT_USER".
    int SetTable(CQ5DataDB* statement) override;
    // id = the record's id when it has one; for a SELECT with a lookup
    // token also access_token = $1, the token bound by ExecSelect. An
    // insert, update or delete without id, a SELECT with neither id nor
    // token, and a SELECT after a refused lookup token: -99.
    int SetWhere(CQ5DataDB* statement) override;
    // The eleven columns in table order; the counts as integers (empty: 0);
    // the secrets as parameters.
    int BindColumns(CQ5DataDB* statement) override;
    // id first (-110, -50 or a database failure returned), then the eleven
    // columns, their results ignored; an empty allow_add_room or
    // allow_add_contact reads as its default.
    int ReadFrom(CQ5DataDB* statement) override;
    // The SELECT with the access token in its parameter list when SetWhere
    // bound it; otherwise the record base's.
    int ExecSelect(CQ5DataDB* statement) override;

    // A new access token / webhook token for this bot (chatMakeToken with
    // the id); -99 without id, chatMakeToken's code.
    virtual int MakeAccessToken();
    virtual int MakeWebhookToken();
    // 0 unless use_proxy is "1"; then the proxy-server record must have a
    // host and a port, else -90000112. Its read's failure other than -110 is
    // returned.
    virtual int CheckProxy();

    const CyubUseFlg& AllowAddRoom() const { return allow_add_room_; }
    const ChatFlgBotAllowContact& AllowAddContact() const { return allow_add_contact_; }
    const CQ5Int& AssignRoomCount() const { return assign_room_count_; }
    const CQ5Int& AssignContactCount() const { return assign_contact_count_; }
    const CQ5MiddleStr& AccessToken() const { return access_token_; }
    const AppHttpUrlStr& WebhookUrl() const { return webhook_url_; }
    const CQ5MiddleStr& WebhookAccessToken() const { return webhook_access_token_; }
    const AppHttpUrlStr& ChatgptUrl() const { return chatgpt_url_; }
    const CQ5MiddleStr& ChatgptApiKey() const { return chatgpt_apikey_; }
    const CQ5ShortStr& ChatgptModel() const { return chatgpt_model_; }
    const CyubUseFlg& UseProxy() const { return use_proxy_; }
    // The access token that the next SELECTs look the bot up by, alone or
    // with the id ("" for none). A lookup value beside the columns, as the
    // user record's lookup keys: clearing the record (which every load
    // does first) leaves it, and the token read goes into AccessToken. A
    // refused token (over 100 characters: -62) leaves the token empty and
    // the lookups refused until a token is accepted (also "").
    int SetLookupToken(const char* token);
    const CQ5MiddleStr& LookupToken() const { return lookupToken_; }

protected:
    // The form member of a field name, or null.
    CQ5String* MemberOfForm(const char* name);

    CyubUseFlg allow_add_room_;
    ChatFlgBotAllowContact allow_add_contact_;
    CQ5Int assign_room_count_;
    CQ5Int assign_contact_count_;
    CQ5MiddleStr access_token_;
    AppHttpUrlStr webhook_url_;
    CQ5MiddleStr webhook_access_token_;
    AppHttpUrlStr chatgpt_url_;
    CQ5MiddleStr chatgpt_apikey_;
    CQ5ShortStr chatgpt_model_;
    CyubUseFlg use_proxy_;
    CQ5MiddleStr lookupToken_;
    bool lookupTokenRefused_ = false;
};
