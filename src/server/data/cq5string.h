// Text values: every column value of a record, condition value of a list and
// many configuration values is a CQ5String (or a class built on it) that owns
// its text and tests it when it is set. A refused text leaves the value as it
// was (unless a class says otherwise), returns a negative code (q5valuecodes.h),
// writes a diagnostic line and, for a length refusal, puts the over-limit
// message into the application object's detail text.
//
// Limits: byteLimit 0 means unlimited (the buffer is sized to the text); any
// other byteLimit is the buffer size including the terminating zero, allocated
// once at the first store and never reallocated.
#pragma once
#include <cstddef>

#include "data/q5valuecodes.h"

class CQ5String {
public:
    CQ5String() = default;
    CQ5String(const CQ5String&) = delete;
    CQ5String& operator=(const CQ5String&) = delete;
    virtual ~CQ5String();

    // The stored text, "" when there is none. Read only: the buffer belongs to
    // the value.
    virtual const char* Get() const;
    // Stores the first `length` bytes of text (CheckLen, then Store).
    virtual int SetLen(const char* text, int length);
    // SetLen with strlen(text); a null text is "".
    virtual int Set(const char* text);
    virtual bool IsEmpty() const;
    // Limited: zero-fills the buffer and keeps it. Unlimited: frees it.
    virtual void Clear();
    virtual int Append(const char* text);
    virtual int CheckLen(const char* text, int length);
    virtual int Store(const char* text, int length);

    // -1, 0 or 1, comparing unsigned bytes; null other is "".
    int Compare(const char* other) const;
    // A-Z of the stored text to a-z in place; 0.
    int ToLower();

    int GetByteLimit() const { return byteLimit_; }
    // Set by the owner right after construction. A text already held is kept
    // when it fits the new limit (in a buffer of exactly the new size), else
    // the value becomes empty.
    void SetByteLimit(int byteLimit);

protected:
    char* text_ = nullptr;
    size_t cap_ = 0;                 // bytes allocated in text_
    int byteLimit_ = 0;
};

// Over-limit message: expands the current language's word `key`
// ("comzlengthbyte" or "comzlength") with the placeholder "limit" and makes the
// result the application object's detail text. Dropped without an application.
void comLimitMessage(int limit, const char* key);

// Counts the characters of a UTF-8 text (a four-byte sequence counts 2): the
// count when <= maxChars; -1000030 for a broken sequence; -62 (with the
// "comzlength" message) when over maxChars. A null text counts 0.
int comUtf8CountChars(const char* text, int maxChars);

// A text value with a character limit; byteLimit = charLimit * 4 + 1.
class CXioLCString : public CQ5String {
public:
    CXioLCString() = default;
    ~CXioLCString() override;

    int Set(const char* text) override;
    void Clear() override;
    int Append(const char* text) override;

    // Only while no buffer is held: a non-zero chars becomes the limit and the
    // byte limit follows. The value is cleared in every case.
    virtual int SetCharLimit(int chars);

    // Sets the limit, then the text; a text over the limit is stored cut to at
    // most `chars` characters ending in "~".
    int SetTruncated(const char* text, int chars);

    int GetCharLimit() const { return charLimit_; }

protected:
    int charLimit_ = 0;
};

// Fixed-size text classes: the constructor sets the limits and nothing else.
class CQ5ShortStr : public CXioLCString {
public:
    static constexpr int kChars = 50;    // byteLimit 201
    CQ5ShortStr();
};

class CQ5MiddleStr : public CXioLCString {
public:
    static constexpr int kChars = 100;   // byteLimit 401
    CQ5MiddleStr();
};

class CQ5LongStr : public CXioLCString {
public:
    static constexpr int kChars = 300;   // byteLimit 1201
    CQ5LongStr();
};

class ZString : public CXioLCString {};

class ZStringMemo : public ZString {
public:
    static constexpr int kChars = 500;   // byteLimit 2001
    ZStringMemo();
    // byteLimit - 1.
    virtual int GetMaxBytes() const;
};

// Required texts: "" or null is refused with -10006, value unchanged.
class CQ5LongStrH : public CQ5LongStr {
public:
    int Set(const char* text) override;
    // The one set rule the three required classes share.
    static int SetRequired(CXioLCString& value, const char* text);
};

class CQ5ShortStrH : public CQ5ShortStr {
public:
    int Set(const char* text) override;
};

class CQ5MiddleStrH : public CQ5MiddleStr {
public:
    int Set(const char* text) override;
};

// Login ids: letters, digits and - . = @ [ ] ^ _ ` only (a blank when allowed);
// stored in lower case.
class CQ5UidStr : public CQ5ShortStr {
public:
    // Sets the text, then tests every byte: the first refused byte clears the
    // value and gives -10007 (no diagnostic line).
    int SetChecked(const char* text);

protected:
    bool allowBlank_ = false;
};

class CQ5UidSpaceStr : public CQ5UidStr {
public:
    CQ5UidSpaceStr() { allowBlank_ = true; }
};

// The user record's login-id check column.
class CQ5UidStrDB : public CQ5UidSpaceStr {
public:
    // SetChecked with -10007 returned as -1006; leading blanks, CRs and LFs
    // removed from an accepted text.
    int Set(const char* text) override;
};

// Organisation code: 3 digits a level, at most 75 digits; "" is the top.
class CQ5ConstIDStr : public CQ5String {
public:
    static constexpr int kByteLimit = 76;
    static constexpr int kLevelDigits = 3;
    CQ5ConstIDStr() { byteLimit_ = kByteLimit; }
    int Set(const char* text) override;
    // The code of the level above ("" above the first level).
    int ToParent();
    int SetTop();
};

// Free text of at most 50 bytes.
class CQ5OrgConstIDStr : public CQ5ConstIDStr {
public:
    static constexpr int kByteLimit = 51;
    CQ5OrgConstIDStr() { byteLimit_ = kByteLimit; }
    int Set(const char* text) override;
};
