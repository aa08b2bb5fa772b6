// CQ5Attachs: the attachment list a record holds (CXioObjAttach, app/), its
// numbering and storing of files into the record's attachment directory,
// and the reading and writing of its rows in the owner's attachment table
// (one row per item: the owner's key column, sid_attach, physical_name,
// logical_name, mime_type, file_size, thumb_size, original_size, sequence_,
// created_time, updated_time).
//
// The list owns its items; an item goes only with Clear or the list
// (MarkDeleted only marks it). SavePending and SaveRows act on the item
// states and do not change them: after saving, the owner reloads the list or
// drops it.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/cq5string.h"
#include "yubcom/cq5attach.h"

class CQ5DataDB;
class CXioAttachImageHelper;

class CQ5Attachs {
public:
    static constexpr int kCapacity = 1000;
    // The buffer ShortenLogicalName fills, terminator included.
    static constexpr int kShortNameSize = 1501;
    // Characters a stored logical name holds at most.
    static constexpr int kLogicalNameChars = 300;

    CQ5Attachs();
    CQ5Attachs(const CQ5Attachs&) = delete;
    CQ5Attachs& operator=(const CQ5Attachs&) = delete;
    virtual ~CQ5Attachs();

    // Appends one item. Unless noFileCheck, the file <directory>/<physical>
    // (the bare name when the directory is empty) must exist and hold data
    // (-82, -83). With keepName the item is one read from a row (state "",
    // names as given); otherwise a new one (state "i"), whose physical name
    // must be a plain file name (-85) and whose logical name is cut after its
    // last '\', '/' or ':'. -81 when the list is full. On failure the list
    // stays as it was.
    int Add(const char* physical, const char* logical, const char* mime, const char* fileSize,
            const char* thumbSize, const char* updatedTime, bool noFileCheck, bool keepName);
    // The item of that number becomes "d" (a replaced one stays "m"); -89.
    int MarkDeleted(int number);
    // The index of the first item of that number ("i" items have none), -1.
    int FindByNumber(int number) const;
    void Clear();

    // The file part of a save, which the caller's transaction then decides
    // (CQ5AttachSave): checks the sources first when strict (-6100006 before
    // anything is copied), numbers new items after the highest number that
    // stays (and after every stored number that no item holds, see
    // SetStoredNumbers), copies every new and replaced file into the save's
    // staging directory under its stored name (in the staging directory of
    // the kind when one is set, see SetStagingRoot, else in targetDir) and
    // notes the removed items' names. No stored file changes; a failure
    // takes back what it did. -84 when targetDir is a symbolic link.
    // targetDir null: nothing, 0.
    int SavePending(CQ5DataDB* statement, const char* targetDir, bool noFileCheck, bool strict);
    // The last save (null before one); the owner hands it to the connection
    // that runs the caller's transaction.
    const std::shared_ptr<CQ5AttachSave>& Pending() const { return pending_; }
    // Where the last save's files lie until it ends: its staging directory
    // ("" when it copied nothing or has ended).
    const char* StagingDir() const { return pending_ && !pending_->Ended() ? pending_->Staging().c_str() : ""; }
    // The last save's Finish (its result: 0, or -80 with the files not in
    // place) and TakeBack.
    int FinishSave(int waitMs = CQ5AttachSave::kDefaultWaitMs);
    void TakeBackSave();
    // The staging directory of the owner's kind ("<dbdirfile><kind>/.q5s"),
    // where the next save stages; "" (and after Clear) stages in the target
    // directory.
    void SetStagingRoot(std::string root) { stagingRoot_ = std::move(root); }
    // The numbers of the owner's stored rows, read just before a save; a new
    // item never takes one that no item of the list holds (a row the list
    // did not load).
    void SetStoredNumbers(std::vector<int> numbers) { storedNumbers_ = std::move(numbers); }

    // The rows of the statement's owner (table and owner condition set),
    // in sid_attach order; the list directory becomes directory.
    int LoadRows(const char* directory, CQ5DataDB* statement, const char* ownerKeyColumn);
    int ReadRow(CQ5DataDB* statement);
    // Deletes the rows of removed items, updates those of replaced ones and
    // inserts the new ones. Each item's columns are bound afresh: an INSERT
    // writes an empty size or sequence as NULL, an UPDATE leaves it as it is.
    int SaveRows(CQ5DataDB* statement, const char* ownerTime);
    int BindRow(const char* physical, const char* logical, const char* mime, const char* fileSize,
                const char* thumbSize, const char* originalSize, CQ5DataDB* statement);
    // dest (kShortNameSize bytes) = the logical name as stored: the base cut
    // (with "~") to 300 characters less the extension's bytes, then the
    // extension.
    virtual void ShortenLogicalName(const char* source, char* dest);

    int Count() const { return static_cast<int>(items_.size()); }
    // The item at index, nullptr outside the list.
    CQ5Attach* At(int index) const;
    const char* GetDirectory() const { return directory_.Get(); }
    int SetDirectory(const char* directory) { return directory_.Set(directory); }

    void SetBindTimes(bool on) { bindTimes_ = on; }
    void SetThumbSizeColumn(bool on) { thumbSizeColumn_ = on; }
    void SetOriginalSizeColumn(bool on) { originalSizeColumn_ = on; }
    bool OriginalSizeColumn() const { return originalSizeColumn_; }

private:
    // The new and replaced items' sources must all be there (strict SavePending).
    int CheckSources() const;
    // The path of an item's source in the list directory ("" when its name
    // is no plain file name).
    std::string SourcePath(const CQ5Attach& item) const;
    // Statement steps of SaveRows for one item.
    int DeleteRow(CQ5DataDB* statement, int number);
    int WriteRow(CQ5DataDB* statement, const CQ5Attach& item, int number, const char* ownerTime);

    std::vector<std::unique_ptr<CQ5Attach>> items_;
    CQ5String directory_;
    bool bindTimes_ = false;  // the owning record switches it on
    bool thumbSizeColumn_ = false;
    bool originalSizeColumn_ = false;
    std::shared_ptr<CQ5AttachSave> pending_;
    std::vector<int> storedNumbers_;
    std::string stagingRoot_;
};

// Fills the empty file sizes of the items not removed from their files in
// directory (plus the thumbnail size the helper reports, plus the "_org"
// copy with jpegCopy); the files of items that are neither new nor replaced
// are looked for in storedDirectory when one is given (a save's new files
// lie in its staging directory). -82 missing, -83 empty file.
int q5attachRecountSizes(const char* directory, CQ5Attachs* list, CXioAttachImageHelper* helper, bool jpegCopy,
                         const char* storedDirectory = nullptr);
