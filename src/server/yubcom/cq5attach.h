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

// One save's files, from its first copy until the caller's transaction
// ends. Nothing that a committed row names changes meanwhile: every new or
// replaced file (with its thumbnail, and what the helpers make of it) is
// written under its stored name into a staging directory of the save's own,
// ".q5s.<process id>.<n>" in the record's directory, which no row names and
// no number's delete matches. When the transaction has committed (Finish),
// each staged file takes its name in the record's directory (rename(2): a
// reader finds the earlier file or the new one, never none; a name that is
// free is taken with RENAME_NOREPLACE), then the number's other earlier
// files (another extension, a "_thum" or "_org" not made again) and the
// files of the removed items are deleted, and the staging directory goes.
// When it has not (TakeBack), the staging directory goes, with the record
// directory and those above it when the save made them and they are empty.
// Before its COMMIT the save writes a marker into the staging directory
// ("txid", "base" and "removed" lines, CR LF): the caller's transaction id,
// the numbers stored, the names removed; by it the next save of the record
// settles what a process that died (or could not learn how its COMMIT
// ended) left there (q5attachLeftSaves).
class CQ5AttachSave {
public:
    // The stem of the staging directories and the marker's name inside one.
    static constexpr const char* kStagingStem = ".q5s";
    static constexpr const char* kMarkerName = ".save";

    CQ5AttachSave(std::string dir, bool onDisk) : dir_(std::move(dir)), onDisk_(onDisk) {}
    CQ5AttachSave(const CQ5AttachSave&) = delete;
    CQ5AttachSave& operator=(const CQ5AttachSave&) = delete;

    const std::string& Dir() const { return dir_; }
    // "" until the first copy.
    const std::string& Staging() const { return staging_; }
    // The staging directory, made on first use (and the record directory and
    // those above it that are missing). 0, or -84.
    int MakeStaging();
    // A number stored (its base name, attach00003) and a stored name removed.
    void AddBase(const std::string& base);
    bool HasBase(const std::string& base) const;
    void AddRemoved(const std::string& name);
    // Writes the marker with the caller's transaction id (nothing without a
    // staging directory). 0 or -80.
    int WriteMarker(const char* transactionId);
    // The transaction committed: the save is put in place (see above).
    void Finish();
    // It did not, or the save failed: everything the save made goes.
    void TakeBack();
    // Its end is unknown: the staging directory stays with its marker for the
    // next save of the record, which asks the server.
    void Abandon();
    bool Ended() const { return ended_; }

private:
    void End();

    std::string dir_;
    bool onDisk_;  // the save works on files (not on the rows alone)
    std::string staging_;
    std::vector<std::string> bases_;    // the numbers stored, as base names
    std::vector<std::string> removed_;  // stored names of removed items
    std::vector<std::string> dirs_;     // directories that did not exist before the save, deepest first
    bool ended_ = false;
};

// A save left in a record directory: a staging directory (with the
// transaction id of its marker, "" without a complete marker) or a hidden
// copy of an earlier version (".<name>.<pid>.<n>"), of a process that is gone
// or of this process when no save of its own is waiting there.
struct CQ5AttachLeftSave {
    std::string path;
    bool staging = false;
    std::string transactionId;
};
// The saves left in dir (none when it cannot be read); those of a process
// that may be alive are not among them.
std::vector<CQ5AttachLeftSave> q5attachLeftSaves(const std::string& dir);
// Settles one: first moved to a staging name of this process (another
// process settling it at the same time finds it gone, and nothing is done
// twice). With committed, its numbers whose row the save's own transaction
// wrote (rowWriters: number -> the row version's xmin) get their files as
// Finish gives them, and its removed names lose their files unless a row
// holds the number again; everything else of it is deleted.
void q5attachSettleLeftSave(const std::string& dir, const CQ5AttachLeftSave& left, bool committed,
                            const std::vector<std::pair<int, std::string>>& rowWriters);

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
// 0 when a logical name as it is to be stored (shown) keeps a name;
// otherwise -10006 when the name given (logical) is empty or null, else
// -10007.
int q5attachCheckLogicalName(const char* logical, const char* shown);
