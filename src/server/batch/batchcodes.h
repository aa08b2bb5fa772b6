// Return codes of the batch frame, its application object and its language,
// word and status objects. The values are the suite's one program-wide
// numbering: several are shared with other families, which name them for
// their own operations (data/q5dbcodes.h, data/q5objcodes.h,
// data/q5valuecodes.h, app/appcodes.h); the frame passes those on under
// their own names.
#pragma once

namespace batchcode {
// Answers other than 0 that are no failure.
inline constexpr int kListAbsent = 0;  // a name list's Find, FindOption: the name is not there
inline constexpr int kListFound = 1;   // ... the name is there
inline constexpr int kReadNow = 1;     // SetFile: the file is new, the caller reads it now
inline constexpr int kNotOwnKey = 1;   // a key handler: the key is not one of its own
inline constexpr int kResultRead = 1;  // a runner's ReadResult: read, or no file to read

// A step of the run that failed and has reported its failure already; End
// is given 0 for it (Main, main).
inline constexpr int kStepFailed = 1;

inline constexpr int kFailed = -1;                 // no code of its own: no default language, an
                                                   // unusable save path, a daylight-saving text
                                                   // that is no integer
inline constexpr int kNoMemory = -10;
inline constexpr int kNoLanguage = -10;            // no current language to look a text up in
inline constexpr int kTooLong = -11;               // a path or file name does not fit its buffer
inline constexpr int kNoDirectory = -11;           // a directory that cannot be made
inline constexpr int kNoText = -20;                // no catalogue text for the key
inline constexpr int kMissing = -99;               // missing or unusable argument or object
inline constexpr int kRequired = -10006;           // an option or setting missing or not usable
inline constexpr int kNoLoginUser = -11002;        // no login user (none asked for, or none found)
inline constexpr int kConfigUnreadable = -11008;   // the configuration file cannot be used
inline constexpr int kWordFileUnreadable = -30000;
inline constexpr int kUnknownLanguage = -70011;
inline constexpr int kResultUnreadable = -6100020;  // a companion program's status file cannot be read
inline constexpr int kProgramNotRun = -6100500;     // a companion program did not start or ended non-zero
}  // namespace batchcode
