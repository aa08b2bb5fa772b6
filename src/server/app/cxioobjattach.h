// CXioObjAttach: the base of the records that own attachments (the user and
// the chat room records derive from it). It adds to the record an
// attachment list (yubcom/cq5attachs.h) whose files lie in the record's
// attachment directory
//   text ids:    "<dbdirfile><kind>/" + the id's storage sub-path
//   numeric ids: the bucket directory of the id under the kind
// (kind = AttachKind()), loads the attachment rows with the record, stores
// new and replaced files and writes the rows after the record's own insert or
// update, removes the directory with the record, and builds the URLs under
// which the suite's web programs serve an attachment.
//
// A derived record names its attachment table (SetAttachTable) and its kind;
// its AddFile override keeps the four arguments and chooses the index.
//
// A save follows the caller's transaction (yubcom/cq5attachsave.h,
// CQ5AttachSave, which holds the rule in its head comment): its files are
// staged in the store of its kind ("<dbdirfile><kind>/.q5s/"), the rows are
// written, and then, still before the COMMIT, everything the save needs
// afterwards goes into its marker: the record's directory, the caller's
// transaction id and the save's order (one SELECT of txid_current() and
// nextval('tm_attach_save_seq'), made after the record's own row was
// written, so while the caller's transaction holds the lock that serialises
// the record's writers). The one place that finishes a save is its
// transaction-end hook: once the COMMIT has succeeded the staged files are
// put in place by renames under the lock of the record's directory, waited
// for at most the statement time-out (30 s when there is none), with no
// database question; so a session lost after the COMMIT cannot stop it and
// no database wait is ever made under that lock. When it cannot be done
// there (the lock not had in time, a file that could not take its name) the
// caller's Commit returns -80 (attachcode::kNotInPlace; comDBCommit gives
// -1000004 for it, as for every failed commit) though the transaction has
// committed, and the staging waits for a settle. A failed
// COMMIT, a rollback, a ROLLBACK TO a savepoint set before the save (the
// connection follows savepoints and takes such a save back at once), or the
// caller closing the connection with the transaction open removes what the
// save staged, and nothing stored has changed. A save inside a savepoint that
// is released is put in place with the COMMIT.
//
// Which upload stands: the orders of the committed file saves of a number
// decide, never the rows' versions: a committed save is superseded only by a
// later committed file save of that number, or by a later delete of the
// record. A rows-only save, a change of sequence_ or any other writer of the
// table changes nothing on disk. Between the COMMIT and the renames that
// follow it (a few renames, or longer only when the process dies there) a
// reader may find a row that names a file of another extension not yet in
// place, the earlier bytes under a name the row keeps, or the files of a
// removed item still there.
//
// Settling, where and when: every file save of a record of a kind first
// settles, inside the caller's transaction and before it stages, what
// processes that are gone left in the kind's ".q5s" (one listing of it, and
// for each leftover one txid_status question, asked before any directory
// lock), and what the store's earlier version left in the record's own
// directory. A leftover of a transaction that did not commit is removed
// there, also where its record never comes back (a new record killed before
// its COMMIT); a committed one is put in place by the rule, its directory's
// lock waited for at most 0.1 s (else it waits for the next save); one the
// server cannot answer for yet is left. Nothing is decided from the
// caller's own rows. When a question fails (a statement time-out, a cancel:
// the caller's transaction has failed with it) the save stops there, before
// anything is staged, and returns that failure's code. A process is taken as
// gone when no process of its id exists, so every process that writes the
// store must run in one process id namespace (one host, not separate
// containers).
//
// Without transaction control (each statement committing itself) a save that
// stores files locks the record's row (SELECT ... FOR UPDATE) and writes its
// rows in one transaction of its own, committed or rolled back before it
// returns, so its Update returns -80 as a Commit would; transaction control
// stays off for the caller.
//
// The record's delete takes its place in the same order: Delete's DELETE
// holds the record's row, and the removal of its files takes an order there
// (the same SELECT as a save's) and writes its marker before the COMMIT, in
// a staging of its own in the kind's store; RemoveFiles called alone locks
// the row itself (SELECT ... FOR UPDATE; where the row does not exist, the
// record's table IN EXCLUSIVE MODE, so that no insert of the record can
// order a save around it). Without transaction control the DELETE, the order
// and the marker go in one transaction of the delete's own. After the
// COMMIT, under the directory's lock and with no database question, it
// removes only what was committed before it (the rule of
// yubcom/cq5attachsave.h): a save ordered after it, such as one of the
// record made again with the same id, keeps its files, its directory and its
// Commit's 0. A removal that cannot be done after its COMMIT (the lock not
// had within the statement time-out) makes the caller's Commit give -80 and
// without transaction control Delete (and RemoveFiles) give it; its marker
// waits in the store, and the next file save of any record of the kind
// finishes it by settling, as it finishes a save; so does a delete whose
// COMMIT answer was lost or whose process died after its COMMIT.
//
// Safety: every file the record touches lies inside its attachment
// directory, the staging directory of its kind or the upload directory: the
// names joined to them are plain file names, names read from rows are used
// only in the form the store makes, and RemoveFiles deletes only a directory
// strictly below "<dbdirfile><kind>/".
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "data/cq5object.h"
#include "util/wqstring.h"
#include "yubcom/cq5attachs.h"

class CdDBConnection;
class CQ5DataDB;
class CXioAttachImageHelper;
class CXioAttachThumbHelper;
class WQXmlList;

class CXioObjAttach : public CQ5Object {
public:
    static constexpr int kCountColumnSize = 128;

    CXioObjAttach();
    ~CXioObjAttach() override;

    // A negative index appends a new item (its file must exist in the list
    // directory and hold data); index 0 or more replaces that item's file,
    // name and MIME type: a stored item becomes "m" (its number and sequence
    // stay, its recorded sizes are cleared for the recount), a new one stays
    // "i". The physical name must be a plain file name (-85 / -99); a
    // logical name must leave a name after its last separator (-10006 empty,
    // -10007 ending in a separator).
    virtual int SetAttachment(const char* physical, const char* logical, const char* mime, int index);
    // The attachment directory (see above); -99 for an empty id or when no
    // directory can be built.
    virtual int GetAttachDir(WQString* out);
    // Puts the attachment table into the statement; -58 here.
    virtual int SetAttachTable(CQ5DataDB* statement);
    // The owner condition: the record's key column = the record's id.
    virtual int BindOwnerKey(CQ5DataDB* statement);
    // Stores the files (and the list's numbers) before the rows are written.
    virtual int SaveChanges(CQ5DataDB* statement);
    // The sum of file_size over the record's attachment rows (0 without
    // rows), or a failure code as a negative number.
    virtual double SumFileSize();
    virtual bool HasChanges();
    // Deletes the attachment directory with everything below it, and the
    // record's saves still staged that were committed before it, once the
    // caller's transaction has committed (see above; without transaction
    // control in a transaction of its own, committed before it returns); a
    // rollback, to a savepoint too, leaves it. 0 when the deletion waits for
    // the COMMIT or is done, or nothing of the record is on disk; -99 for a
    // directory not strictly below "<dbdirfile><kind>/"; -80 when it could
    // not be done after its own COMMIT (under transaction control the
    // caller's Commit gives -80); the failure of its lock or its order's
    // statement.
    virtual int RemoveFiles();
    // path = the upload's directory (it becomes the list directory; empty for
    // a bare name or a drive root) and file name; then SetAttachment. The
    // stored items are learnt first (LearnStoredItems).
    virtual int AddFile(const char* path, const char* logical, const char* mime, int index);
    // Replaces the first item of that logical name (case ignored), else adds.
    virtual int AddOrReplaceFile(const char* path, const char* logical, const char* mime);
    // Marks the item of that number removed.
    virtual int RemoveAt(int number);
    virtual int LoadAttachments();
    // The item's URL as the child "url" of list.
    virtual int UrlToXml(int index, WQXmlList* list);
    virtual bool ShouldReadAttachments(CQ5DataDB* statement);
    virtual int SaveFiles(bool useListDirectory);
    virtual bool HasImageHelper();
    virtual int StoreFile(const char* directory, int index);
    virtual bool HasThumbnailHelper();
    virtual int StoreThumbnail(const char* directory, int index);
    virtual bool IsJpeg(int index);
    // URLs through the reference web program / the second one.
    virtual int ImageUrl(int index, WQString* out, bool thumbnail);
    virtual int ThumbnailUrl(int index, WQString* out, bool thumbnail);
    virtual int ExtraHook();
    virtual int MakeImageUrl(const char* physical, const char* logical, const char* mime, const char* program,
                             const char* updated, WQString* out, bool thumbnail);
    // 0 with nothing written for an index at or beyond the count.
    virtual int MakeUrl(int index, const char* program, WQString* out, bool thumbnail);
    virtual int RecountSizes(const char* directory);
    // The kind word of the attachment directory ("user", "room").
    virtual const char* AttachKind() const = 0;

    // The record protocol.
    void ClearFields() override;
    int OnInserted(CQ5DataDB* statement) override;
    int OnUpdated(CQ5DataDB* statement) override;
    int AfterRead(CQ5DataDB* statement) override;
    int ReadFrom(CQ5DataDB* statement) override;
    int Delete(const char* idText) override;
    int ValidateForWrite(CQ5DataDB* statement) override;

    CQ5Attachs& Attachments() { return attachs_; }
    const CQ5Attachs& Attachments() const { return attachs_; }
    // The number of attachments: the count column's number for a record read
    // with attachments off, else the items held.
    int AttachmentCount() const { return attachmentsOn_ ? attachs_.Count() : storedCount_; }
    // True when the record's last write failed in its attachments (files or
    // rows), not in its own row: a duplicate key there is no duplicate of the
    // record's own keys.
    bool AttachmentSaveFailed() const { return attachmentSaveFailed_; }

    // What a derived record sets (see the members).
    void SetChanged(bool on) { changed_ = on; }
    void SetRowsOnly(bool on) { rowsOnly_ = on; }
    void SetAttachmentsOn(bool on) { attachmentsOn_ = on; }
    bool AttachmentsOn() const { return attachmentsOn_; }
    void SetCountColumn(const char* name);
    void SetSequenceCheck(bool on) { sequenceCheck_ = on; }
    void SetStrictSources(bool on) { strictSources_ = on; }
    void SetJpegCopy(bool on) { jpegCopy_ = on; }
    void SetImageHelper(std::unique_ptr<CXioAttachImageHelper> helper);
    void SetThumbnailHelper(std::unique_ptr<CXioAttachThumbHelper> helper);

protected:
    // The record's one image (a user's image, a chat user's or room's icon),
    // given as to AddFile: the stored items are learnt first, then the image
    // replaces the first item, or is added when there is none. With
    // asNumberOne the image is number 1 and first in the list: where the
    // first item is not number 1, the image is added in front of the items
    // numbered above 1 (the others are left out of the list, not the store).
    int AddOnlyImage(const char* path, const char* logical, const char* mime, bool asNumberOne);
    // Before the list is changed: a record with an id whose list does not
    // hold its stored rows (read with attachments off, or never read) loads
    // them, so that a replacement replaces the stored number and a new item
    // takes a free one. 0 or the failure of the load.
    int LearnStoredItems();

private:
    // The numbers of the record's stored attachment rows.
    int StoredNumbers(std::vector<int>* out);
    // The caller's transaction id (txid_current()) and the save's order
    // (nextval('tm_attach_save_seq')), in one SELECT.
    int SaveTicket(std::string* txid, std::string* order);
    // The record's own row locked in the transaction (SELECT ... FOR
    // UPDATE): the lock that the order is taken under, for a save whose rows
    // go in a transaction of their own and for RemoveFiles; *found (when
    // given) tells whether there was a row.
    int LockOwnerRow(bool* found = nullptr);
    // The record's table locked IN EXCLUSIVE MODE in the transaction: no
    // other transaction writes or locks a row of it until this one ends.
    int LockOwnerTable();
    // What the server knows of a transaction: "committed", "aborted", "in
    // progress", "future" (beyond what the server has reached: not of this
    // cluster's past), or "" when it cannot tell any more (too old). An id
    // the server would not read as one is "" without a question.
    int TransactionStatus(const std::string& txid, std::string* out);
    // The staging directory of the record's kind ("<dbdirfile><kind>/.q5s")
    // for its directory dir, or "" (the save stages in dir) without the
    // application object or when dir is not below the kind's directory.
    std::string StagingRoot(const std::string& dir);
    // The bound of the wait for a directory's lock after a COMMIT: the
    // statement time-out, 30 s without one.
    int LockWaitMs();
    // Settles what saves of processes that are gone left in the kind's
    // staging directory and in dir (see above). 0, or the failure of a
    // question to the server.
    int Settle(const char* dir);
    // After the rows: the save writes its marker and waits for the end of
    // the caller's transaction, or, with none open, is finished now.
    int FollowTransaction();
    // The save (or removal) ends with the caller's transaction: finished
    // (waiting at most waitMs for the directory's lock) once it committed,
    // taken back after a rollback, left for a settle when its end is
    // unknown. At once, as committed, without a transaction open: then its
    // Finish's code.
    static int EndWithTransaction(CdDBConnection* connection, const std::shared_ptr<CQ5AttachSave>& save,
                                  int waitMs);
    // The end of the transaction that a save (or a delete) without
    // transaction control opened: committed when r is 0, else rolled back;
    // a commit whose work after it failed gives save's code.
    int EndOwnTransaction(CdDBConnection* connection, int r, const std::shared_ptr<CQ5AttachSave>& save);
    // No symbolic link on the way from "<dbdirfile><kind>/" down to the
    // directory above dir (-84); dir itself the store tests (SavePending).
    int CheckNoLinks(const char* dir);
    // The "_org" copy of a stored JPEG file.
    int CopyOriginal(const char* path);
    // The checks of StoreFile and StoreThumbnail: the item's path in
    // directory, or "" (with the line) when there is none to process.
    int ItemPath(const char* directory, int index, std::string* path);

    bool changed_ = false;           // added, replaced or removed since built; never cleared here
    bool ownerRowHeld_ = false;      // Delete's DELETE holds the row: RemoveFiles takes no lock of its own
    std::shared_ptr<CQ5AttachSave> removal_;  // the last RemoveFiles' delete of the directory
    bool itemsKnown_ = false;        // the list holds the stored rows (loaded since the last clear)
    bool attachmentSaveFailed_ = false;  // the last write failed in its attachments
    bool rowsOnly_ = false;          // only the rows changed, no file
    CQ5Attachs attachs_;
    bool attachmentsOn_ = true;      // loaded with the record; off: the count column only
    char countColumn_[kCountColumnSize] = "countatt";
    int storedCount_ = 0;            // the count column's number (attachments off)
    bool sequenceCheck_ = false;     // ValidateForWrite numbers and checks sequence_
    bool strictSources_ = true;      // a missing upload fails the save
    std::unique_ptr<CXioAttachImageHelper> imageHelper_;
    std::unique_ptr<CXioAttachThumbHelper> thumbHelper_;
    bool jpegCopy_ = false;          // JPEG files get an "_org" copy before a helper changes them
};

// The attachment directory of a text id: "<dbdirfile><kind>/" (empty without
// application object) and the id's storage sub-path. -99.
int q5attachDirFor(const char* id, const char* kind, WQString* out);
// program?image_path=..&mime_type=..&logical_name=..[&thumbnail=on][&t=..],
// the directory made relative to dbdirfile. -99, -10.
int q5attachMakeUrl(const char* directory, const char* physical, const char* logical, const char* mime,
                    const char* program, const char* updated, WQString* out, bool thumbnail);
// True when dir lies strictly below base (which ends in a separator): a
// non-empty rest without "." or ".." components.
bool q5attachIsStrictlyBelow(const std::string& dir, const std::string& base);
// Moves every item of the record's list into the empty list, which takes the
// record's list directory; the record's list is cleared.
int q5attachCopyAll(CXioObjAttach* record, CQ5Attachs* list);
// Appends a copy of item (with its number) to the record's list.
int q5attachCopyOne(CXioObjAttach* record, const CQ5Attach* item);
// Appends the items of list numbered above 1 to the record's list.
int q5attachCopyNumberedItems(CXioObjAttach* record, CQ5Attachs* list);
