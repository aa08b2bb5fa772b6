// Stored passwords. comPwd holds a plain text and its stored form; its own
// Encode/Decode are a reversible scrambler (not a cipher). comPwdEx replaces
// both with the text cipher under the stored-password pass phrase: the
// stored form is the enciphered text without its trailing "=", so the same
// plain password always gives the same stored form.
#pragma once
#include "util/comcipher.h"

class comPwd {
public:
    static constexpr int kStoredSize = 768;  // stored text, zero included
    static constexpr int kPlainSize = 256;   // plain text, zero included

    comPwd();
    // Wipes both texts. Virtual: callers derive from comPwd (comPwdEx, the
    // records' own password kinds) and may delete through it.
    virtual ~comPwd();

    // Plain to stored; 0, or -1 when the plain text does not fit.
    virtual int Encode();
    // Stored to plain; 0, or -1 when the stored text is malformed or its
    // plain text would not fit.
    virtual int Decode();

    // Null sets "". -62 (text kept unchanged) when the text does not fit.
    int SetPlain(const char* text);
    int SetStored(const char* text);
    const char* GetPlain() const { return plain_; }
    const char* GetStored() const { return stored_; }

    static constexpr int kTooLong = -62;

protected:
    void WipePlain();
    void WipeStored();

    char stored_[kStoredSize];
    char plain_[kPlainSize];
};

class comPwdEx : public comPwd {
public:
    comPwdEx();
    // Keeps the plain text and makes its stored form. A null text leaves
    // both empty; so does a text of 256 bytes or more (Result() -62) or a
    // cipher failure (Result() -1, plain text kept). Check Result() before
    // trusting an empty stored form.
    explicit comPwdEx(const char* plain);

    // "" gives "" and 0; else 0, or -1 when the cipher fails (stored form
    // left empty, never an empty stand-in for a password).
    int Encode() override;
    // "" gives "" and 0; else 0, or -1 when deciphering fails, when the
    // deciphered bytes are empty or hold a zero byte (no password: read as
    // one they would match a shorter one), or when the plain text is 256
    // bytes or more (plain text left empty).
    int Decode() override;

    // Outcome of the constructor from a plain text: 0, -62 or -1.
    int Result() const { return result_; }

private:
    int result_ = 0;
};

// Where the stored-password pass phrase (configuration key storedpwdpass)
// comes from: the application object installs a function that returns its
// current value, nullptr when there is none. Nothing installed: every
// comPwdEx cipher operation fails with -1.
void comSetStoredPwdPassSource(ComSecretSource source);

// The installed source gives a pass phrase of the cipher's key length (16
// bytes): without one every comPwdEx cipher operation fails.
bool comStoredPwdPassUsable();
