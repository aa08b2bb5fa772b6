// CQ5AttachSave: one save's files, from its first copy until they are in
// place, and the settling of saves whose processes ended before that.
//
// Staging. Every new or replaced file (with its thumbnail and what the
// helpers make of it) is written under its stored name into a staging
// directory of the save's own, which no row names and no number's delete
// matches. A record's save stages in the store of its kind,
// "<dbdirfile><kind>/.q5s/<key>.<pid>.<n>" (key: 16 hex digits of a hash of
// the record's directory; the same file system as the records, so a rename
// puts a file in place); the kind's ".q5s" goes again when no save is left
// in it. The list on its own (no kind, no database) stages in the target
// directory, ".q5s.<pid>.<n>", as the store's earlier version did for every
// save.
//
// The marker. Before the caller's COMMIT the save writes into its staging
// everything it needs afterwards (".save": "dir", "txid", "order", "base",
// "file", "removed", "delete" and "end" lines, CR LF): the record's
// directory, the caller's transaction id, the save's order, the numbers
// stored, every file staged, the names removed, whether it is the record's
// delete. The order is a number of the database sequence tm_attach_save_seq,
// taken after the record's own row was written, so while the caller's
// transaction holds the lock that serialises the writers of the record: the
// orders of two committed saves of one record are their commit order, also
// for two saves in one transaction. A rows-only save, or any other UPDATE of
// a row, takes no order and changes no staging.
//
// The record's delete is a save of this kind too (SetRecordDelete): it
// stages nothing, but its marker (with "delete") is written before its
// COMMIT with an order taken while the DELETE holds the record's row (or,
// for a removal of the files alone, while the transaction holds that row,
// or the owner table when the row does not exist), so a save of the record
// made after it (a record made again with the same id) has a higher order,
// and one with a lower order has ended before it.
//
// The rule, which the live finish (Finish, from the transaction-end hook after
// the COMMIT) and a later settle both apply, with no database question under
// the lock: a save whose transaction committed is put in place under the lock
// of the record's directory (platform::DirectoryLock::LockWithin, a bounded
// wait). Putting it in place first voids, in every other staging of that
// directory whose order is lower (a ".void.<base>" note), the numbers it
// stores or removes; then each staged file of its own numbers that no later
// save has voided takes its name (rename(2): a reader finds the earlier file
// or the new one, never none), the other files of those numbers go (but never
// one the save staged: a pass cut short left some in place already), and so
// do the files of its removed numbers; the staging goes last. A committed
// delete, under the same lock, removes only what was committed before it:
// every staging of the directory with a lower order, and every entry of the
// directory but the files of the numbers that a save with a higher order
// voided in the delete's own staging (such a save was put in place first),
// then the directory when nothing is left in it; stagings with a higher
// order and stagings without a complete marker (of a save still before its
// COMMIT, whose order will be higher, or of a process that died there) it
// never removes. So a committed save is superseded only by a committed file
// save of the same number with a higher order, or by a delete of the record
// with a higher order, whichever is done first; an older save or delete that
// arrives late does nothing to a number a later save has taken. When the lock
// cannot be had in time, or a file cannot take its name or be removed, the
// staging stays, marker and all, for a later settle. Taken back (a rollback,
// to a savepoint too, or a failed save), the staging goes at once, its marker
// first.
//
// Settling. A file save of any record of a kind first settles what
// processes that are gone left in the kind's store (a listing of ".q5s" and
// one question per leftover), and a save of a record also what the earlier
// version left in that record's directory (".q5s.<pid>.<n>" stagings, order
// 0, and ".<stored name>.<pid>.<n>" copies). It decides only from what is
// committed: a staging without a complete marker belongs to a transaction
// that never sent its COMMIT and goes, as does one whose marker names no
// transaction id; one whose marker holds a line its writer never writes (of
// an unknown kind, repeated, after the end, or a delete beside files) is
// trusted for nothing and stays as it is, with a diagnostic line; otherwise
// the server is asked about the transaction (txid_status, before any
// directory lock): committed, it is done by the rule (a delete too, the
// latest first); aborted, it goes; in progress, or
// an id the server cannot answer for (too old for it, or beyond what it has
// reached: another or a restored cluster), it stays. A question that fails
// (a statement time-out, a cancel) ends the settling with its code and
// decides nothing more: inside the caller's transaction it has ended that
// transaction's work, so the save stops there. Stagings of the earlier
// version have no order (0: older than every save of this one); two of them
// committed with a number in common cannot be ordered and both stay, with a
// diagnostic line. A process counts as gone when no process of its id
// exists, so every process that writes the store runs in one process id
// namespace (one host, one container); a staging of this process is settled
// only when no save of this process waits for it.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the server knows of a transaction id: "committed", "aborted", "in
// progress", or "" when it cannot tell (0, or a failure code).
using CQ5AttachStatusReader = std::function<int(const std::string& transactionId, std::string* status)>;

class CQ5AttachSave {
public:
    // The stem of the staging directories (the kind's staging directory, and
    // the staging in a target directory) and the marker's name inside one.
    static constexpr const char* kStagingStem = ".q5s";
    static constexpr const char* kMarkerName = ".save";
    // The lock wait of a Finish whose caller gives none, and of a settle, in
    // milliseconds.
    static constexpr int kDefaultWaitMs = 30000;
    static constexpr int kSettleWaitMs = 100;

    // dir: the record's (target) directory. stagingRoot: the kind's staging
    // directory, "" to stage in dir itself.
    CQ5AttachSave(std::string dir, bool onDisk, std::string stagingRoot = "")
        : dir_(std::move(dir)), stagingRoot_(std::move(stagingRoot)), onDisk_(onDisk) {}
    CQ5AttachSave(const CQ5AttachSave&) = delete;
    CQ5AttachSave& operator=(const CQ5AttachSave&) = delete;

    const std::string& Dir() const { return dir_; }
    // "" until the first copy (or the marker of a save that only removes).
    const std::string& Staging() const { return staging_; }
    // The staging directory, made on first use (with the directories above
    // it that are missing). 0, or -84.
    int MakeStaging();
    // A number stored (its base name, attach00003) and a stored name removed.
    void AddBase(const std::string& base);
    bool HasBase(const std::string& base) const;
    void AddRemoved(const std::string& name);
    // The save is the record's delete: it removes the record's directory by
    // the rule (see above) and stages nothing.
    void SetRecordDelete() { deletesRecord_ = true; }
    // Something to put in place or to remove.
    bool HasWork() const { return onDisk_ && (deletesRecord_ || !bases_.empty() || !removed_.empty()); }
    // Writes the marker with the caller's transaction id and the save's
    // order (see above; a staging is made for a save that only removes).
    // Nothing without work. 0, or -80 (-84 without a staging directory).
    int WriteMarker(const char* transactionId, const char* order);
    // The transaction committed: the save is put in place (a delete done) by
    // the rule, waiting at most waitMs for the directory's lock. 0, or -80
    // when it could not be (the staging stays for a later settle).
    int Finish(int waitMs = kDefaultWaitMs);
    // It did not commit, or the save failed: everything the save made goes.
    void TakeBack();
    // Its end is unknown: the staging stays with its marker for a settle.
    void Abandon();
    bool Ended() const { return ended_; }
    // What the Finish gave (0 before one).
    int Result() const { return result_; }

    // For tests that end a process between two renames: called after each
    // staged file has taken its stored name, with that name (none: nothing).
    static void SetRenameObserver(std::function<void(const std::string& name)> observer);

private:
    void End();

    std::string dir_;
    std::string stagingRoot_;
    bool onDisk_;  // the save works on files (not on the rows alone)
    bool deletesRecord_ = false;
    std::string staging_;
    std::string transactionId_;
    std::string order_;
    std::vector<std::string> bases_;    // the numbers stored, as base names
    std::vector<std::string> removed_;  // stored names of removed items
    std::vector<std::string> dirs_;     // directories that did not exist before the save, deepest first
    std::vector<std::string> files_;    // the files staged, as the marker lists them
    bool ended_ = false;
    int result_ = 0;
};

// Settles what saves (and deletes) of processes that are gone left in a
// kind's staging directory (see above); status answers for their
// transactions. 0, or the code of the first question that failed: settling
// stops there and leaves the rest for a later save.
int q5attachSettleKind(const std::string& stagingRoot, const CQ5AttachStatusReader& status);
// The same for what the store's earlier version left in a record's
// directory: its stagings, and the hidden copies it kept of earlier files.
int q5attachSettleLeftSaves(const std::string& dir, const CQ5AttachStatusReader& status);
// True when the record's directory, or a staging of it with a complete
// marker, exists: something a delete of the record would remove. False only
// when no save committed before the question left anything on disk.
bool q5attachRecordHasFiles(const std::string& dir, const std::string& stagingRoot);
// True for a text the server reads as a transaction id: 1 to 19 digits, at
// most 9223372036854775807 (so "$1::bigint" never fails on it).
bool q5attachIsTransactionId(const std::string& text);
