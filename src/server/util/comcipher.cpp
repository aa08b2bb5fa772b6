/*
 * Encrypts and decrypts texts with AES-128-CBC, keeping the cipher text as Base64, and makes
 * random tokens with HMAC-SHA-256. Both cipher directions derive key and IV from the pass phrase,
 * so decryption can rebuild them and nothing but the cipher text has to be stored. Results are
 * comcode values, with 0 for success, and the text goes into *out. comMakeRandomHash depends on a
 * key source registered beforehand through comSetTokenHmacKeySource and fails without one.
 */
#include "util/comcipher.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "util/combase64.h"
#include "util/comcodes.h"
#include "util/comlog.h"

namespace {

// Holds the function, not the key: comMakeRandomHash asks for the key on each call.
ComSecretSource gTokenKeySource = nullptr;

// Random bytes mixed into every token.
const int kTokenRandomBytes = 16;
const int kSha256Bytes = 32;

// Lets CipherCtx release the context on each early return and when an exception passes through.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Key and IV, wiped when they go out of scope.
struct KeyIv {
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    ~KeyIv() {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
    }
};

// Wipes the storage it holds at the end. Storage given up by growing would be freed unwiped, so
// these buffers get their full size at construction.
struct WipedBytes : std::vector<unsigned char> {
    using std::vector<unsigned char>::vector;
    ~WipedBytes() {
        if (!empty()) OPENSSL_cleanse(data(), size());
    }
};

// The length check of every pass phrase; the line names the length only.
bool KeyLengthOk(const char* passPhrase) {
    // DeriveKeyIv reads exactly kComCipherKeyLength bytes, so a shorter phrase must be stopped
    // here or it would be read past its end.
    if (std::strlen(passPhrase) == static_cast<size_t>(kComCipherKeyLength)) return true;
    comLog("key length must be %d\n", kComCipherKeyLength);
    return false;
}

// One MD5 round without salt. The 32 bytes needed come from two digests: the first, of the phrase,
// is the key; the second, of the first digest followed by the phrase, is the IV. Changing the
// cipher, digest or round count makes texts stored earlier undecryptable.
bool DeriveKeyIv(const char* passPhrase, KeyIv* k) {
    return EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), nullptr,
                          reinterpret_cast<const unsigned char*>(passPhrase),
                          kComCipherKeyLength, 1, k->key, k->iv) > 0;
}

}  // namespace

void comWipe(std::string* text) {
    if (text == nullptr) return;
    // Must come before clear, which sets the length to 0 but leaves the characters in memory.
    if (!text->empty()) OPENSSL_cleanse(text->data(), text->size());
    text->clear();
}

void comSetTokenHmacKeySource(ComSecretSource source) { gTokenKeySource = source; }

int comAesEncryptBase64(const char* passPhrase, const char* text, std::string* out) {
    // text must not point into *out, which is emptied before text is read.
    if (out != nullptr) out->clear();
    if (passPhrase == nullptr || text == nullptr || out == nullptr) return comcode::kFailed;
    if (!KeyLengthOk(passPhrase)) return comcode::kFailed;
    try {
        KeyIv k;
        if (!DeriveKeyIv(passPhrase, &k)) return comcode::kNoMemory;
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        if (!ctx) return comcode::kNoMemory;
        const int len = static_cast<int>(std::strlen(text));
        const int block = EVP_CIPHER_block_size(EVP_aes_128_cbc());
        // Padding adds 1 to 16 bytes: 5 characters become 16 bytes, and 16 become 32, so one extra
        // block is enough.
        WipedBytes cipher(static_cast<size_t>(len) + block);
        int n1 = 0, n2 = 0;
        if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k.key, k.iv) != 1 ||
            EVP_EncryptUpdate(ctx.get(), cipher.data(), &n1,
                              reinterpret_cast<const unsigned char*>(text), len) != 1 ||
            EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n1, &n2) != 1) {
            return comcode::kNoMemory;
        }
        const int clen = n1 + n2;
        // Room for the Base64 text with a generous margin.
        std::vector<char> b64(static_cast<size_t>(3) * clen + 1024);
        int n = comBase64Encode(clen, cipher.data(), b64.data());
        out->assign(b64.data(), n);
        return 0;
    } catch (const std::bad_alloc&) {
        out->clear();
        return comcode::kNoMemory;
    }
}

int comAesDecryptBase64(const char* passPhrase, const char* text, std::string* out) {
    if (out != nullptr) out->clear();
    if (passPhrase == nullptr || text == nullptr || out == nullptr) return comcode::kFailed;
    if (!KeyLengthOk(passPhrase)) return comcode::kFailed;
    try {
        const int tlen = static_cast<int>(std::strlen(text));
        WipedBytes cipher(comBase64DecodeBufferSize(tlen));
        // A partial group left over by an earlier caller must not leak into
        // this text, and this text's own leftovers must not leak out.
        comBase64ClearCarry();
        const int clen = comBase64Decode(tlen, text, cipher.data());
        comBase64ClearCarry();
        // Tells a text without any decodable group apart from one that fails to decrypt.
        if (clen < 1) return comcode::kNothingDecoded;

        KeyIv k;
        if (!DeriveKeyIv(passPhrase, &k)) return comcode::kNoMemory;
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        if (!ctx) return comcode::kNoMemory;
        const int block = EVP_CIPHER_block_size(EVP_aes_128_cbc());
        // OpenSSL may write up to one block more than the input length while decrypting.
        WipedBytes plain(static_cast<size_t>(clen) + block);
        int n1 = 0, n2 = 0;
        if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k.key, k.iv) != 1 ||
            EVP_DecryptUpdate(ctx.get(), plain.data(), &n1, cipher.data(), clen) != 1) {
            return comcode::kFailed;
        }
        // A broken padding means a damaged text or the wrong pass phrase:
        // never hand back a part of it as if it were the plain text.
        if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + n1, &n2) != 1) {
            return comcode::kFailed;
        }
        // Assigned by length, after the padding check has passed, so a failure leaves *out empty.
        out->assign(reinterpret_cast<const char*>(plain.data()), n1 + n2);
        return 0;
    } catch (const std::bad_alloc&) {
        comWipe(out);
        return comcode::kNoMemory;
    }
}

int comAesDecryptPadded(const char* passPhrase, const char* stored, std::string* out) {
    // An empty stored value stands for an empty text and succeeds without a look at the pass
    // phrase.
    if (stored == nullptr || stored[0] == '\0') {
        if (out != nullptr) out->clear();
        return 0;
    }
    try {
        std::string padded(stored);
        // Restores padding that was stripped for storage; surplus does no harm. 16 cipher bytes
        // leave 22 characters, which need both signs. 32 bytes leave 43, and decoding stops at the
        // first sign. 48 bytes fill 64 characters exactly, and the extra "==" ends up in the
        // carry, which comAesDecryptBase64 clears.
        padded += "==";
        int ret = comAesDecryptBase64(passPhrase, padded.c_str(), out);
        comWipe(&padded);
        return ret;
    } catch (const std::bad_alloc&) {
        if (out != nullptr) out->clear();
        return comcode::kNoMemory;
    }
}

int comMakeRandomHash(const char* text, std::string* out) {
    if (out != nullptr) out->clear();
    if (text == nullptr || out == nullptr) return comcode::kNullArgument;
    const char* key = gTokenKeySource != nullptr ? gTokenKeySource() : nullptr;
    if (key == nullptr || !KeyLengthOk(key)) return comcode::kFailed;
    try {
        unsigned char rnd[kTokenRandomBytes];
        if (RAND_bytes(rnd, sizeof rnd) != 1) return comcode::kFailed;
        // 16 bytes encode to 24 characters and a zero, which fits.
        char rnd64[32];
        comBase64Encode(sizeof rnd, rnd, rnd64);
        OPENSSL_cleanse(rnd, sizeof rnd);

        const size_t tlen = std::strlen(text);
        const size_t rlen = std::strlen(rnd64);
        // The random part follows the text, so equal texts give different tokens. It is not handed
        // out, so a token cannot be recomputed later: whoever wants to compare it must keep it.
        WipedBytes message(tlen + rlen);
        std::memcpy(message.data(), text, tlen);
        std::memcpy(message.data() + tlen, rnd64, rlen);
        OPENSSL_cleanse(rnd64, sizeof rnd64);

        unsigned char digest[kSha256Bytes];
        size_t dlen = 0;
        if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key, kComCipherKeyLength,
                      message.data(), message.size(), digest, sizeof digest, &dlen) == nullptr ||
            dlen != sizeof digest) {
            OPENSSL_cleanse(digest, sizeof digest);
            return comcode::kFailed;
        }
        char b64[64];
        // 32 bytes encode to 44 characters, the last of them "="; the loop below strips it, so a
        // token has 43.
        int n = comBase64Encode(kSha256Bytes, digest, b64);
        OPENSSL_cleanse(digest, sizeof digest);
        while (n > 0 && b64[n - 1] == '=') --n;
        out->assign(b64, n);
        OPENSSL_cleanse(b64, sizeof b64);
        return 0;
    } catch (const std::bad_alloc&) {
        out->clear();
        // Lack of memory is reported as kFailed here, not as kNoMemory as in the cipher functions.
        return comcode::kFailed;
    }
}
