// Return codes of the foundation library's free functions (the com* helpers).
// The values are the suite's own. The library's classes (WQFileIO, WQioObj,
// WQNVList, WQString, WQTemplateToOutput, comPwd) name their codes beside
// them in their headers.
#pragma once

namespace comcode {
inline constexpr int kOk = 0;
// The call failed or refused its arguments (a null argument, an invalid date
// or time, a file call that failed); where the call says so, errno tells why.
inline constexpr int kFailed = -1;
inline constexpr int kNoMemory = -2;          // no cipher context or memory
inline constexpr int kProgramFailed = -2;     // the program ran but could not be waited for or ended non-zero
inline constexpr int kDirNotMade = -3;        // comDirMake
inline constexpr int kNullArgument = -9;      // no path, text or output
inline constexpr int kNoRoom = -10;           // a log id could not be registered
inline constexpr int kTooLong = -62;          // a path over its limit
inline constexpr int kMissing = -99;          // no path, or no diagnostic sink installed
inline constexpr int kNothingDecoded = -200;  // Base64 text that decodes to nothing
inline constexpr int kBadKey = -1099;         // record keys: null argument, bad key or digit text
}  // namespace comcode
