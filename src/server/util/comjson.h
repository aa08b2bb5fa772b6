// The UTF-8 decoder and the JSON string escaper of the tree lists
// (wqxmllist.h), which keep their JSON texts under escaped names.
#pragma once

// The state of one decoding pass over a byte sequence: the bytes, their
// number, the position of the next byte and the code points read so far.
struct ComUtf8Decoder {
    const char* bytes = nullptr;
    int length = 0;
    int position = 0;
    int count = 0;
};

inline constexpr int kComUtf8End = -1;
inline constexpr int kComUtf8Invalid = -2;

// The next code point (and the position moved past it), -1 at the end, -2
// for an invalid sequence or a position beyond the end. Accepted: the
// shortest form of U+0000-U+D7FF and U+E000-U+10FFFF; overlong forms,
// surrogates, values beyond U+10FFFF and broken continuation bytes are
// invalid.
int comUtf8DecodeNext(ComUtf8Decoder* state);

// Bytes of the output buffer of comJsonEscape, terminator included.
inline constexpr int kComJsonEscapeSize = 8192;

// out (kComJsonEscapeSize bytes) = the JSON string body of the first length
// bytes of text, decoded as UTF-8 into UTF-16 units: \b \t \n \f \r, \" \/
// and \\ for their characters, the printable ASCII range 20-7F as itself
// except '<' and '>', every other unit as \u and four lower-case hex digits.
// Decoding stops at the first invalid sequence. The output holds at most
// kComJsonEscapeSize - 1 characters: the first unit that would not fit ends
// it, and a surrogate pair goes in whole or not at all, so the output never
// ends on a lone high surrogate.
void comJsonEscape(char* out, const char* text, int length);
