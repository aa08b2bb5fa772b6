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
//
// A save's files wait in a staging directory of their own until the caller's
// transaction has committed; then they are put in place by one rule, which
// the live finish and the settle of a save left behind both apply: the head
// comment of cq5attachsave.h (CQ5AttachSave).
#pragma once
#include <string>

#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/cq5string.h"
#include "yubcom/cq5attachsave.h"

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

    // Stages the item under number for the save's directory (the physical
    // name becomes the main name of that number), copying its file from
    // sourceDir (or, when sourceDir is empty, from the old physical name as it
    // stands). A missing source gives -6100006 only when strict; without
    // strict the item keeps its new name with nothing copied. With
    // noFileCheck: 0 at once.
    static int StoreNumbered(CQ5Attach* item, int number, const char* sourceDir, bool noFileCheck, bool strict,
                             CQ5AttachSave* save);
    // Copies sourcePath into the save's staging directory under the item's
    // physical name (making the directory when it is missing), and the
    // source's "_thum" file beside it when withThumbnail and it exists.
    // Nothing stored is touched. -6100006 missing source, -84 directory, -80
    // copy, -99 without save.
    static int CopyFileIn(CQ5Attach* item, const char* sourcePath, bool withThumbnail, CQ5AttachSave* save);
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
// '/' or '\', no control character (00-1F, 7F).
bool q5attachIsPlainName(const char* name);
// A name in the form the store makes: "attach", digits, "_thum", "_org" or
// nothing, then an extension ('.' and characters other than '.', '/', '\',
// ':' and control characters) or nothing. Only such a name goes into a
// save's marker, one line per name.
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
// 0 when a logical name as it is to be stored (shown) keeps a name;
// otherwise -10006 when the name given (logical) is empty or null, else
// -10007.
int q5attachCheckLogicalName(const char* logical, const char* shown);
