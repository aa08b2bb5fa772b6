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
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/cq5string.h"

// A row of the owner's attachment table as a save is put in place against
// it: its number, the id of the transaction that wrote its version (xmin;
// a row written inside a savepoint carries the id of that subtransaction)
// and the stored name it gives.
struct CQ5AttachRow {
    int number = 0;
    std::string writer;
    std::string physical;
};
// Reads the owner's rows as they stand (0, or a failure code).
using CQ5AttachRowReader = std::function<int(std::vector<CQ5AttachRow>* rows)>;
// What the server knows of a transaction id: "committed", "aborted", "in
// progress", or "" when it cannot tell (0, or a failure code).
using CQ5AttachStatusReader = std::function<int(const std::string& transactionId, std::string* status)>;

// One save's files, from its first copy until the caller's transaction
// ends. Nothing that a committed row names changes meanwhile: every new or
// replaced file (with its thumbnail, and what the helpers make of it) is
// written under its stored name into a staging directory of the save's own,
// ".q5s.<process id>.<n>" in the record's directory, which no row names and
// no number's delete matches.
//
// Before its COMMIT the save notes the ids under which its rows were
// written (NoteWriters) and writes a marker into the staging directory
// ("txid", "base", "writer", "file", "removed" and "end" lines, CR LF): the
// caller's transaction id, the numbers stored with the id of each one's row,
// every file staged, the names removed.
//
// Putting a committed save in place (Finish after the COMMIT, and the settling
// of a save left behind) is one step under the lock of the record's directory
// (platform::DirectoryLock), held for that step only and never across a
// COMMIT: the owner's rows are read as they stand (SetRowReader), and only the
// numbers whose rows are still the save's own (written under the ids it noted)
// are put in place, so a save of the same number that committed later keeps
// its files, whichever of the two gets to the lock first. Each staged file of
// those numbers takes its name in the record's directory (rename(2): a reader
// finds the earlier file or the new one, never none; a name that is free is
// taken with RENAME_NOREPLACE); then the number's other files go (another
// extension, a "_thum" or "_org" not made again), but never one the save
// staged (a pass cut short left some in place already) nor one a row names; a
// removed number's files go only when no row holds the number any more. The
// staging directory goes last; when a staged file cannot take its name, or the
// rows cannot be read, it stays, marker and all, for the next save of the
// record to settle. When the transaction has not committed (TakeBack) the
// staging directory goes, with the record directory and those above it when
// the save made them and they are empty.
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
    // How Finish reads the owner's rows. Without a reader (the list on its
    // own, with no rows in play) every number stored is the save's own and
    // every removed name's files go.
    void SetRowReader(CQ5AttachRowReader reader) { rowReader_ = std::move(reader); }
    // The owner's rows as read in the save's own transaction right after it
    // wrote them: the id of each stored number's row.
    void NoteWriters(const std::vector<CQ5AttachRow>& rows);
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

    // For tests that end a process between two renames: called after each
    // staged file has taken its stored name, with that name (none: nothing).
    static void SetRenameObserver(std::function<void(const std::string& name)> observer);

private:
    void End();

    std::string dir_;
    bool onDisk_;  // the save works on files (not on the rows alone)
    std::string staging_;
    std::vector<std::string> bases_;    // the numbers stored, as base names
    std::vector<std::string> removed_;  // stored names of removed items
    std::vector<std::string> dirs_;     // directories that did not exist before the save, deepest first
    std::vector<std::pair<std::string, std::string>> writers_;  // base name -> id of its row
    std::vector<std::string> files_;                            // the files staged, as the marker lists them
    CQ5AttachRowReader rowReader_;
    bool ended_ = false;
};

// A save left in a record directory: a staging directory (with the
// transaction id of its marker, "" without a complete marker or with an id
// that is no transaction id) or a hidden copy of an earlier version
// (".<name>.<pid>.<n>"), of a process that is gone or of this process when
// no save of its own is waiting there. A process id counts as gone when no
// process of that id exists here: every process that writes the store must
// run in one process id namespace (one host, one container).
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
// twice). With committed it is put in place against rows as Finish puts a
// save in place (rows null: no rows in play); everything else of it is
// deleted. The caller holds the lock of dir.
void q5attachSettleLeftSave(const std::string& dir, const CQ5AttachLeftSave& left, bool committed,
                            const std::vector<CQ5AttachRow>* rows);
// Settles, under the lock of dir, what saves of processes that are gone
// left there: each one's transaction is asked about (status): one in
// progress is left alone, a committed one is put in place against the rows
// as they stand (rows), any other one is deleted, and so is one without a
// readable marker (an id that is no transaction id, say). An empty status
// (an id too old for the server to know, or of another cluster) counts as
// not committed. Settling stops at the first question the server cannot
// answer, and leaves the rest for a later save.
void q5attachSettleLeftSaves(const std::string& dir, const CQ5AttachStatusReader& status,
                             const CQ5AttachRowReader& rows);
// True for a text the server reads as a transaction id: 1 to 19 digits, at
// most 9223372036854775807 (so "$1::bigint" never fails on it).
bool q5attachIsTransactionId(const std::string& text);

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
