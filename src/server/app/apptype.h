// Value types of the groupware records: positive counts, the ISO-style
// date-time input, the user state, daylight-saving minutes and URLs. Each
// checks its text on Set and returns 0 or a negative code (appcodes.h,
// data/q5valuecodes.h); a refused text leaves the value as it was unless a
// class says otherwise.
#pragma once
#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

// A whole number not below a minimum ("1" unless the owner sets another).
// "" is always accepted.
class AppIntPositive : public CQ5Int {
public:
    static constexpr int kByteLimit = 11;
    AppIntPositive();
    ~AppIntPositive() override;

    // A number below the minimum empties the value and gives -64 when the
    // minimum is "0", else -13010; other refusals leave the value unchanged.
    int Set(const char* text) override;
};

// Required: "" is refused with -10006, value unchanged.
class AppIntPositiveH : public AppIntPositive {
public:
    int Set(const char* text) override;
};

// A port number: at most six digits, not negative.
class CXioPortNum : public AppIntPositive {
public:
    static constexpr int kByteLimit = 8;
    CXioPortNum();
};

// A date-time that also takes the ISO forms YYYY-MM-DD, YYYY-MM-DDThh:mm and
// YYYY-MM-DDThh:mm:ss; stored as YYYYMMDDhhmmss.
class AppIntlStdTime : public CQ5DateTimeStr {
public:
    int Set(const char* text) override;
};

// The user state: "0" active, "1" and "2" deleted, "3" suspended, "4" temporary.
class AppUserStsFlg : public CQ5FlgStr {
public:
    AppUserStsFlg();
    ~AppUserStsFlg() override;

    // "" becomes "0"; a state other than "0".."4" resets the value to "0" and
    // gives -10007.
    int Set(const char* text) override;
    // Sets "0".
    void Clear() override;
    // "active", "deleted", "temporary", or, for "3", the caller's word for a
    // suspended user (without one "active").
    virtual const char* GetStateName(const char* suspendedWord) const;
};

// Daylight-saving minutes: "60", "0" or "". Takes "on", "off" or an integer
// (any non-zero integer means 60).
class AppDstMin : public CQ5Int {
public:
    int Set(const char* text) override;
};

// A base URL of up to 300 characters that holds "//"; a text without it
// empties the value and gives -10007.
class AppBaseUrlStr : public CQ5LongStr {
public:
    int Set(const char* text) override;
};

// "" or a URL of up to 300 characters beginning with "http://" or "https://"
// (case-sensitive); anything else gives -6100405 and the value keeps what it
// held before.
class AppHttpUrlStr : public CQ5LongStr {
public:
    int Set(const char* text) override;
};

// Required: "" is refused with -10006, value unchanged.
class AppHttpUrlStrH : public AppHttpUrlStr {
public:
    int Set(const char* text) override;
};

// A stored (enciphered) password text of at most 800 bytes.
class AppStringPwd : public CQ5String {
public:
    static constexpr int kByteLimit = 801;
    AppStringPwd() { byteLimit_ = kByteLimit; }
};

// The application object's daylight-saving conversion: 0 for "" and for an
// integer of value 0, 60 for any other integer, -1 (with a diagnostic line)
// for a text that is not an integer.
int appDstMinutes(const char* text);
