// What the chat records need of the process-wide application object beyond
// the groupware layer's interface (app/appcontext.h). The chat product's
// application object (batch layer) implements it; the records of chat/ reach
// it with chatContext(), never by including the batch layer.
//
// AppContext is a virtual base, shared with the application object's frame
// part, so that one object answers both interfaces. Every operation has a
// harmless default, so that a test context overrides only what its test
// needs; each group of operations is kept in its own section.
#pragma once
#include "app/appcontext.h"

class ChatIoSetting;

class ChatContext : public virtual AppContext {
public:
    ~ChatContext() override = default;

    // ---- chat settings and shown items ----
    // The chat settings record the application object holds (it is not
    // loaded here); nullptr when it holds none.
    virtual ChatIoSetting* GetChatSettings() { return nullptr; }
    // Whether a user profile item (such as "email") may be shown: not when
    // the system settings hide it and flag is not set, nor when the current
    // chat user hides it from another user. False without settings.
    virtual bool UserAllowed(const char* /*item*/, bool /*flag*/) { return false; }
    // ---- end of chat settings and shown items ----

    // ---- signed-in user ----
    // The acting user: the id of the login user when one is loaded, else
    // the login user id; "" when there is none.
    virtual const char* SignedInUserId() { return ""; }
    // The signed-in user is a loaded login user whose level is not "0".
    virtual bool SignedInUserIsAdmin() { return false; }
    // ---- end of signed-in user ----

    // ---- room titles ----
    // The current language's separator between a title's word and name;
    // " : " without a language.
    virtual const char* GetTitleSeparator() { return " : "; }
    // ---- end of room titles ----
};

// The application object as the chat layer sees it: nullptr while there is
// none, or when the installed context is not a chat one.
ChatContext* chatContext();
