#include "util/compwd.h"

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include <openssl/crypto.h>

#include "util/comcodes.h"

namespace {

ComSecretSource gStoredPwdPassSource = nullptr;

const char* StoredPwdPass() {
    return gStoredPwdPassSource != nullptr ? gStoredPwdPassSource() : nullptr;
}

// Scrambler layout. Each plain byte, rotated left by one of kRotations, is
// written as two bytes:
//   first:  0 1 r r l l l l   (marker 01, rotation index rr, low half)
//   second: 0 1 1 0 h h h h   (marker 0110, high half)
// When the first byte has kFillerBit set, one filler byte from
// kFillerFirst..kFillerLast follows. Markers keep every byte non-zero.
const int kRotations[4] = {1, 3, 5, 7};
const unsigned char kFirstMask = 0xC0, kFirstMarker = 0x40;
const unsigned char kSecondMask = 0xF0, kSecondMarker = 0x60;
const unsigned char kFillerBit = 0x10;
const unsigned char kFillerFirst = 'A', kFillerLast = 'Z';

unsigned char RotateLeft(unsigned char b, int n) {
    return static_cast<unsigned char>((b << n) | (b >> (8 - n)));
}

unsigned char RotateRight(unsigned char b, int n) {
    return static_cast<unsigned char>((b >> n) | (b << (8 - n)));
}

int CopyText(char* dst, int size, const char* text) {
    if (text == nullptr) text = "";
    size_t len = std::strlen(text);
    if (len >= static_cast<size_t>(size)) return comPwd::kTooLong;
    std::memcpy(dst, text, len + 1);
    return 0;
}

}  // namespace

void comSetStoredPwdPassSource(ComSecretSource source) { gStoredPwdPassSource = source; }

bool comStoredPwdPassUsable() {
    const char* pass = StoredPwdPass();
    return pass != nullptr && std::strlen(pass) == static_cast<size_t>(kComCipherKeyLength);
}

comPwd::comPwd() {
    std::memset(stored_, 0, sizeof stored_);
    std::memset(plain_, 0, sizeof plain_);
}

comPwd::~comPwd() {
    WipePlain();
    WipeStored();
}

void comPwd::WipePlain() { OPENSSL_cleanse(plain_, sizeof plain_); }
void comPwd::WipeStored() { OPENSSL_cleanse(stored_, sizeof stored_); }

int comPwd::SetPlain(const char* text) {
    if (text != nullptr && std::strlen(text) >= sizeof plain_) return kTooLong;
    WipePlain();
    return CopyText(plain_, sizeof plain_, text);
}

int comPwd::SetStored(const char* text) {
    if (text != nullptr && std::strlen(text) >= sizeof stored_) return kTooLong;
    WipeStored();
    return CopyText(stored_, sizeof stored_, text);
}

int comPwd::Encode() {
    WipeStored();
    std::minstd_rand rng(static_cast<unsigned>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> pickRotation(0, 3);
    std::uniform_int_distribution<int> pickFiller(kFillerFirst, kFillerLast);
    size_t n = 0;
    for (const char* p = plain_; *p != '\0'; ++p) {
        // Two bytes and perhaps a filler, and the terminating zero, must fit.
        if (n + 4 > sizeof stored_) {
            WipeStored();
            return comcode::kFailed;
        }
        int r = pickRotation(rng);
        unsigned char b = RotateLeft(static_cast<unsigned char>(*p), kRotations[r]);
        unsigned char first = static_cast<unsigned char>(kFirstMarker | (r << 4) | (b & 0x0F));
        stored_[n++] = static_cast<char>(first);
        stored_[n++] = static_cast<char>(kSecondMarker | (b >> 4));
        if (first & kFillerBit) stored_[n++] = static_cast<char>(pickFiller(rng));
    }
    stored_[n] = '\0';
    return 0;
}

int comPwd::Decode() {
    WipePlain();
    size_t n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(stored_);
    for (size_t i = 0; s[i] != 0;) {
        unsigned char first = s[i];
        unsigned char second = s[i + 1];
        if ((first & kFirstMask) != kFirstMarker || (second & kSecondMask) != kSecondMarker ||
            n + 1 >= sizeof plain_) {
            WipePlain();
            return comcode::kFailed;
        }
        i += 2;
        if (first & kFillerBit) {
            if (s[i] == 0) {
                WipePlain();
                return comcode::kFailed;
            }
            ++i;
        }
        int r = (first >> 4) & 3;
        unsigned char b = static_cast<unsigned char>(((second & 0x0F) << 4) | (first & 0x0F));
        plain_[n++] = static_cast<char>(RotateRight(b, kRotations[r]));
    }
    plain_[n] = '\0';
    return 0;
}

comPwdEx::comPwdEx() = default;

comPwdEx::comPwdEx(const char* plain) {
    if (plain == nullptr) return;
    if (std::strlen(plain) >= sizeof plain_) {
        result_ = kTooLong;
        return;
    }
    CopyText(plain_, sizeof plain_, plain);
    result_ = Encode();
}

int comPwdEx::Encode() {
    WipeStored();
    if (plain_[0] == '\0') return 0;
    std::string text;
    int ret = comAesEncryptBase64(StoredPwdPass(), plain_, &text);
    if (ret != 0) return comcode::kFailed;
    while (!text.empty() && text.back() == '=') text.pop_back();
    // 255 plain bytes give 344 characters: the stored buffer always fits.
    if (text.size() >= sizeof stored_) return comcode::kFailed;
    std::memcpy(stored_, text.c_str(), text.size() + 1);
    return 0;
}

int comPwdEx::Decode() {
    WipePlain();
    if (stored_[0] == '\0') return 0;
    std::string text;
    int ret = comAesDecryptPadded(StoredPwdPass(), stored_, &text);
    // A zero byte would end the plain text early, and a stored form of
    // nothing is none that this class makes: either way the bytes are no
    // password (a damaged row, or another pass phrase), and read as one
    // they would accept a shorter password, the empty one among them.
    const bool noPassword = text.empty() || text.find('\0') != std::string::npos;
    if (ret != 0 || noPassword || text.size() >= sizeof plain_) {
        comWipe(&text);
        return comcode::kFailed;
    }
    std::memcpy(plain_, text.c_str(), text.size() + 1);
    comWipe(&text);
    return 0;
}
