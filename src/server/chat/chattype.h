// Value classes of the chat tables' one-character code columns. Each takes
// the word that forms, requests and the configuration use ("group",
// "allow_image", "sender_only") or the stored code, stores the code and
// refuses anything else with a return code; Clear gives the column's default.
// A new value is empty: the owning record gives it its first value.
//
// Two set patterns:
//  - check, then store: a refused text leaves the value as it was;
//  - store, then check (ChatFlagChatSts, ChatFlagConnetSts,
//    ChatFlagRoomCreatable, ChatFlagPresenceTgt): an empty text becomes the
//    default, a refused one resets the value to the default.
#pragma once
#include "app/apptype.h"
#include "data/cq5flag.h"

// ---- check, then store -----------------------------------------------------

// Room type: "user" u, "self" s, "group" g, "admin" a, "assistant" t (exact
// words). Refusals are silent. Clear: "g".
class ChatFlagChatType : public CQ5FlgStr {
public:
    ~ChatFlagChatType() override;
    int Set(const char* text) override;
    void Clear() override;
};

// Member permission: "manager" m, "member" n, "reader" r. Clear: "n".
class ChatFlagGrpMemPermission : public CQ5FlgStr {
public:
    ~ChatFlagGrpMemPermission() override;
    int Set(const char* text) override;
    void Clear() override;
    bool IsManager() const;
};

// Member state: "accepted" a, "decline" d, "unconfirmed" u, "requested" r.
// Clear empties it.
class ChatFlagMemState : public CQ5FlgStr {
public:
    ~ChatFlagMemState() override;
    int Set(const char* text) override;
    virtual bool IsAccepted() const;
    virtual bool IsUnconfirmed() const;
    virtual bool IsRequested() const;
    // The state's word; "none" for any other value.
    virtual const char* GetWord() const;
};

// Who may delete rooms: "all" a, "creatable" c (words in any case). An empty
// text is refused. Clear: "a".
class ChatFlgRoomDeletable : public CQ5FlgStr {
public:
    ~ChatFlgRoomDeletable() override;
    int Set(const char* text) override;
    void Clear() override;
};

// A flag with a display word.
class AppDispFlgStr : public CQ5FlgStr {
public:
    ~AppDispFlgStr() override;
    const char* GetName() const override = 0;
};

// Download (and upload) permission, an ordered scale: "allow" 2 above
// "allow_image" 1 above "deny" 0 (exact words). Clear: "2".
class ChatFlgAllowDL : public AppDispFlgStr {
public:
    ~ChatFlgAllowDL() override;
    int Set(const char* text) override;
    void Clear() override;
    // "allow", "allow_image", or "deny" for any other value.
    const char* GetName() const override;
    // The value is exactly "2", "1", "0" (an empty value is none of them).
    virtual bool IsAllow() const;
    virtual bool IsAllowImage() const;
    virtual bool IsDeny() const;
    // 2, 1 or 0 as the permission; another number gives -10007, value unchanged.
    virtual int SetNumber(int n);
};

// User type: "inner" i, "guest" g, "bot" b, "assistant" a (words and codes in
// any case; the code is stored in lower case). An empty text gives -10006.
// Clear: "i".
class ChatFlgUserType : public AppDispFlgStr {
public:
    ~ChatFlgUserType() override;
    int Set(const char* text) override;
    void Clear() override;
    // The type's word, "" for any other value.
    const char* GetName() const override;
};

// Whether a bot may be added as a contact: "inner" i, "not_allow" n,
// "allow" a (words and codes in any case; stored in lower case). An empty text
// gives -10006. Clear: "i".
class ChatFlgBotAllowContact : public AppDispFlgStr {
public:
    ~ChatFlgBotAllowContact() override;
    int Set(const char* text) override;
    void Clear() override;
    const char* GetName() const override;
};

// Room notification: "on" o, "mention" m, "off" f (words in any case, codes
// exact). An empty text gives -10006. Clear: "o".
class ChatFlagChatRoomNotice : public CQ5FlgStr {
public:
    ~ChatFlagChatRoomNotice() override;
    int Set(const char* text) override;
    void Clear() override;
    const char* GetName() const override;
};

// Who may react: "on" 2, "sender_only" 1, "off" 0 (exact words). Clear: "2".
class ChatFlgAllowReactionMember : public AppDispFlgStr {
public:
    ~ChatFlgAllowReactionMember() override;
    int Set(const char* text) override;
    void Clear() override;
    // "on", "sender_only", or "off" for any other value.
    const char* GetName() const override;
};

// ---- store, then check -----------------------------------------------------

// Room state: "0" in use, "1", "3" suspended; no words. Default "0".
class ChatFlagChatSts : public CQ5FlgStr {
public:
    ~ChatFlagChatSts() override;
    int Set(const char* text) override;
    void Clear() override;
};

// Connection state: "online" empty, "offline" o, "away" a, "busy" b (words in
// any case, codes exact). Default empty.
class ChatFlagConnetSts : public CQ5FlgStr {
public:
    ~ChatFlagConnetSts() override;
    int Set(const char* text) override;
};

// Who may create rooms: "everyone" e, "administrator" a, "selected_users" s
// (words in any case). Default "e".
class ChatFlagRoomCreatable : public CQ5FlgStr {
public:
    ~ChatFlagRoomCreatable() override;
    int Set(const char* text) override;
    void Clear() override;
};

// Whose presence is shown: "all" a, "internal" i, "contact" c (words in any
// case). Default "c".
class ChatFlagPresenceTgt : public CQ5FlgStr {
public:
    ~ChatFlagPresenceTgt() override;
    int Set(const char* text) override;
    void Clear() override;
};

// ---- room size limit -------------------------------------------------------

// A room's storage limit: at most five digits, not negative; "-1" and "" mean
// no limit and are stored empty.
class ChatTotalSizeLimit : public AppIntPositive {
public:
    static constexpr int kByteLimit = 7;
    ChatTotalSizeLimit();
    ~ChatTotalSizeLimit() override;
    int Set(const char* text) override;
};
