// Return codes of the attachment store (the attachment list and its items,
// and the records that own attachments) beyond those of the data layer
// (data/q5objcodes.h, data/q5valuecodes.h).
#pragma once

namespace attachcode {
inline constexpr int kCopyFailed = -80;            // the fail-if-exists copy failed (also: destination exists)
// The same code for a committed save whose files could not be put in place
// (its directory's lock not had within the wait, a file that could not take
// its name): its staging waits for a later settle.
inline constexpr int kNotInPlace = -80;
inline constexpr int kListFull = -81;              // the list holds its 1000 items
inline constexpr int kNoFile = -82;                // file not found or not readable
inline constexpr int kEmptyFile = -83;             // file of size 0
inline constexpr int kNoDirectory = -84;           // the target directory cannot be created, or is (or lies below) a symbolic link
inline constexpr int kBadName = -85;               // empty physical name, or one that is no plain file name
inline constexpr int kNoNumber = -89;              // no item of that number, or a negative number
inline constexpr int kSourceMissing = -6100006;    // the source file of a new or replaced item is missing
inline constexpr int kSameSequence = -6100103;     // two attachments with the same sequence_
}  // namespace attachcode
