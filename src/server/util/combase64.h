// Base64 (RFC 4648 standard alphabet, "=" padding) for the cipher helpers
// and for any caller that keeps binary data in text.
#pragma once

// Writes 4 x ceil(count / 3) characters and a terminating zero into out,
// which must hold comBase64EncodedSize(count) bytes. Returns the number of
// characters written. A null or empty input writes "" and returns 0.
int comBase64Encode(int count, const unsigned char* bytes, char* out);
int comBase64EncodedSize(int count);

// Decodes count characters of text into out and zero-terminates it; returns
// the number of bytes decoded (0 when nothing). Leading blanks and TABs are
// skipped. A line feed or the end of the text at the start of a group ends
// the decoding; a group cut short by the end of the text (1 to 3 characters)
// is carried over to the next call, so a text can be decoded in pieces.
// Characters outside the alphabet are not rejected. out must hold
// comBase64DecodeBufferSize(count) bytes. Nothing past count is read.
int comBase64Decode(int count, const char* text, unsigned char* out);
int comBase64DecodeBufferSize(int count);

// Drops a carried-over partial group. The carry-over is process-wide and
// not guarded: decoding is single-threaded.
void comBase64ClearCarry();
