// Base64 and the text cipher. The input is decoded whole and in two pieces
// (the carried-over group), into buffers of exactly the size the decoder
// asks for; it is deciphered as a stored text with and without its padding;
// and, as plain bytes, it must come back unchanged from encode/decode and
// from encipher/decipher.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "util/combase64.h"
#include "util/comcipher.h"
#include "util/comcodes.h"

namespace {

const char kPassPhrase[] = "fuzzPassPhrase16";  // 16 bytes; a test value, no secret

int decodeExact(const char* text, int count) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[comBase64DecodeBufferSize(count)]);
    return comBase64Decode(count, text, out.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int count = static_cast<int>(size);
    // A copy of exactly size bytes, so that a read past count is seen.
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) memcpy(exact.get(), data, size);

    comBase64ClearCarry();
    decodeExact(exact.get(), count);
    comBase64ClearCarry();
    const int cut = size ? data[0] % (count + 1) : 0;
    decodeExact(exact.get(), cut);
    decodeExact(exact.get() + cut, count - cut);
    comBase64ClearCarry();

    // Encode and decode again: the same bytes.
    {
        std::unique_ptr<char[]> b64(new char[comBase64EncodedSize(count)]);
        int n = comBase64Encode(count, data, b64.get());
        std::unique_ptr<unsigned char[]> back(new unsigned char[comBase64DecodeBufferSize(n)]);
        int m = comBase64Decode(n, b64.get(), back.get());
        comBase64ClearCarry();
        if (m != count || (count && memcmp(back.get(), data, size) != 0)) std::abort();
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string out;
    comAesDecryptBase64(kPassPhrase, text.c_str(), &out);
    comAesDecryptPadded(kPassPhrase, text.c_str(), &out);
    comBase64ClearCarry();

    // Encipher and decipher again: the same text (up to its first zero byte).
    std::string enc, dec;
    if (comAesEncryptBase64(kPassPhrase, text.c_str(), &enc) == 0) {
        int r = comAesDecryptBase64(kPassPhrase, enc.c_str(), &dec);
        if (strlen(text.c_str()) == 0) {
            if (r != 0 && r != comcode::kNothingDecoded) std::abort();
        } else if (r != 0 || dec != std::string(text.c_str())) {
            std::abort();
        }
    }
    comBase64ClearCarry();
    return 0;
}
