// The text cipher and the token hash, over OpenSSL libcrypto.
//
// Enciphered text: Base64 of the AES-128-CBC ciphertext (PKCS#7 padding) of
// the text's bytes; key and IV come from EVP_BytesToKey (MD5, no salt, one
// iteration) over a 16-byte pass phrase, so equal texts under one pass phrase
// give equal enciphered texts. Stored data and the operators' tools depend
// on this exact format:
//   openssl enc -aes-128-cbc -md md5 -nosalt -a -A
#pragma once
#include <string>

// Length that every pass phrase and the token key must have.
inline constexpr int kComCipherKeyLength = 16;

// The codes below are named in util/comcodes.h.

// 0 and *out = the Base64 text; -1 null argument or pass phrase not 16
// bytes; -2 no cipher context or memory. *out is emptied on failure.
int comAesEncryptBase64(const char* passPhrase, const char* text, std::string* out);

// 0 and *out = the plain text (its bytes; c_str() is zero-terminated);
// -1 null argument, pass phrase not 16 bytes, or a cipher failure including
// a failed final padding check (a wrong pass phrase usually ends there);
// -200 nothing decoded; -2 no cipher context or memory. *out is emptied on
// failure.
int comAesDecryptBase64(const char* passPhrase, const char* text, std::string* out);

// Deciphers a stored text whose trailing "=" were removed: "==" is appended
// and the result deciphered as above. A null or empty stored text gives ""
// and 0.
int comAesDecryptPadded(const char* passPhrase, const char* stored, std::string* out);

// A unique token made from text: HMAC-SHA256, keyed with the token key, of
// text followed by the Base64 of 16 random bytes; *out = the Base64 of the
// digest without its trailing "=" (43 characters). The random part is not
// kept, so the token cannot be recomputed. 0; -9 null text or out; -1 no
// random bytes, token key not 16 bytes, HMAC or memory failure (*out empty).
int comMakeRandomHash(const char* text, std::string* out);

// Where the token key (configuration key tokenhmackey) comes from: the
// application object installs a function that returns its current value,
// nullptr when there is none. Nothing installed: no key.
using ComSecretSource = const char* (*)();
void comSetTokenHmacKeySource(ComSecretSource source);

// Overwrites a text that held a secret before it is dropped.
void comWipe(std::string* text);
