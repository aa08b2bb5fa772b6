// The stored password form of any bytes, zero bytes included, which the
// record's own cipher call cannot make from a C string: AES-128-CBC with
// PKCS#7 padding under the pass phrase's key and IV (MD5, no salt, one
// iteration), Base64 without its trailing "=". A damaged row, or one
// enciphered under another pass phrase, deciphers to such bytes.
#pragma once
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "util/combase64.h"

namespace qvtest {

inline std::string StoredFormOfBytes(const char* passPhrase, const std::string& bytes) {
    unsigned char key[16], iv[16];
    if (EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), nullptr, reinterpret_cast<const unsigned char*>(passPhrase),
                       16, 1, key, iv) <= 0)
        return "";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return "";
    std::vector<unsigned char> c(bytes.size() + 32);
    int n1 = 0, n2 = 0;
    const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) == 1 &&
                    EVP_EncryptUpdate(ctx, c.data(), &n1, reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, c.data() + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return "";
    std::vector<char> b64(static_cast<size_t>(comBase64EncodedSize(n1 + n2)));
    comBase64Encode(n1 + n2, c.data(), b64.data());
    std::string out = b64.data();
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

}  // namespace qvtest
