// CQ5Attach: one attachment of a record (a photo, an icon, a document), and
// the rules by which its files are named inside the record's attachment
// directory:
//   main file   "attach" + the number as "%05d" + the extension of the
//               logical name (attach00003.pdf; six or more digits in full;
//               no extension when the logical name has no '.' or only a
//               leading one)
//   thumbnail   the main name with "_thum" before the extension
//   JPEG copy   the main name with "_org" before the extension
// The files of number N are exactly these three: a name belongs to the
// base attach0000N only when '_', '.' or its end follows the base.
//
// Names and paths: a physical name that the store copies to or from, or
// deletes, is a plain file name (no '/', '\', "." or ".."); a name read from
// a row takes part in a delete or copy only in the form the store makes.
// So every path the store builds lies inside its directory.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

// What one save did on disk, so that a failed save can be taken back
// exactly and a successful one finished. Every copy is written in full under
// a hidden name of its own in the target directory (staged) before any
// stored file is touched; then an earlier file that a copy replaces keeps a
// second, hidden name (a hard link; moved there where the file system has
// none), the copies are renamed over their names, and the other earlier
// files of each number stored are moved aside to hidden names.
struct CQ5AttachCreated {
    std::string dir;                   // the target directory
    bool onDisk = false;               // the save worked on files (not rows only)
    std::vector<std::string> bases;    // the numbers stored, as base names (attach00003)
    std::vector<std::string> cleared;  // those whose earlier files are all kept aside
    std::vector<std::pair<std::string, std::string>> staged;    // copy -> the name it is to take
    std::vector<std::pair<std::string, std::string>> setAside;  // earlier file's hidden name -> its name
    std::vector<std::string> files;    // files made under their stored names (the owner adds its own)
    std::vector<std::string> dirs;     // directories that did not exist before the save, deepest first
};

// A plain structure of value members; the list (cq5attachs.h) owns it.
struct CQ5Attach {
    // The item states.
    static constexpr const char* kStateNew = "i";
    static constexpr const char* kStateReplaced = "m";
    static constexpr const char* kStateRemoved = "d";
    static constexpr const char* kStateStored = "";

    CQ5String physical_name;     // the stored file's name; before storing the upload's name
    CQ5String logical_name;      // the name shown to users
    CQ5MiddleStr mime_type;
    CQ5Double file_size;         // file + thumbnail + "_org" copy
    CQ5Double thumb_size;
    CQ5Double original_size;
    CQ5DateTimeStr updated_time; // of the stored row (read only)
    CQ5Int number;               // sid_attach; empty for a new item
    CQ5Int sequence_;            // display order
    CQ5FlgStr state;             // "i" new, "m" replaced, "d" removed, "" stored

    bool InState(const char* s) const;
    bool IsStoredOrChanged() const { return InState(kStateNew) || InState(kStateReplaced); }

    // Stages the item under number for targetDir (the physical name becomes
    // the main name of that number), copying its file from sourceDir (or,
    // when sourceDir is empty, from the old physical name as it stands). A
    // missing source gives -6100006 only when strict; without strict the
    // item keeps its new name with nothing copied. With noFileCheck: 0 at once.
    static int StoreNumbered(CQ5Attach* item, int number, const char* sourceDir, const char* targetDir,
                             bool noFileCheck, bool strict, CQ5AttachCreated* created);
    // Copies sourcePath into targetDir under a hidden name of its own, to
    // take the name <physical name> later (creating the directory when it is
    // missing), and the source's "_thum" file beside it when withThumbnail
    // and it exists. Nothing stored is touched. -6100006 missing source, -84
    // directory, -80 copy, -99 without created.
    static int CopyFileIn(CQ5Attach* item, const char* sourcePath, const char* targetDir, bool withThumbnail,
                          CQ5AttachCreated* created);
    // Names, MIME type, sizes and state of src into dest (not the number, the
    // sequence or the time).
    static int CopyFrom(CQ5Attach* dest, const CQ5Attach* src);
};

// The number of a stored name: an integer text gives its value; any other
// text is cut before its last '.' (unless that is its first character) and
// read as leading digits from its seventh character on (0 without digits).
// attach00012.png gives 12, photo.png 0.
int comAttachNumber(const char* name);
// out (outSize bytes) = path with suffix ("_thum" when null) put before the
// extension of its last component; the characters written, or -62 when they
// do not fit.
int q5attachSuffixName(const char* path, char* out, int outSize, const char* suffix);

// A name that may be joined to a directory: not empty, not "." or "..", no
// '/' or '\'.
bool q5attachIsPlainName(const char* name);
// A name in the form the store makes: "attach", digits, "_thum", "_org" or
// nothing, then an extension ('.' and characters other than '.', '/', '\'
// and ':') or nothing.
bool q5attachIsStoredName(const char* name);
// True when name is base itself or base followed by '_' or '.' (the files
// of one number).
bool q5attachIsFileOfBase(const char* name, const char* base);
// The extension of a logical name: the text from the last '.' of its last
// component, "" when there is none, the '.' starts the component, or the
// text holds a control character (the row would not keep it, a CR say, so
// the file and the row would name different files).
std::string q5attachExtension(const char* logicalName);
// True when a logical name keeps a character once written (the statement
// drops every CR): a row with an empty one is skipped when read.
bool q5attachKeepsAName(const char* logicalName);
// The part of a name after its last '\', '/' or ':' (the whole name without
// one), cut to maxBytes by the UTF-8 cut rule, so a cut never splits a
// character.
std::string q5attachFileNamePart(const char* name, int maxBytes);
