// The attachment list and its items: adding, marking, numbering and storing
// files. Reports under "cq5attach".
#include "yubcom/cq5attachs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "data/cq5datadb.h"
#include "data/cxiolcstring.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "platform/pfile.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/wqstring.h"
#include "yubcom/attachcodes.h"

namespace {

// Keeps a record's attachments in memory and prepares their files for a save. Items enter through
// Add and change state through MarkDeleted; those states decide what SavePending does with each
// one. It gives new and replaced items their numbered names, and StoreNumbered and CopyFileIn copy
// the files into the staging directory of the CQ5AttachSave held in pending_. Stored files stay
// untouched meanwhile; FinishSave and TakeBackSave act on that same object once the caller's
// transaction is decided.
const char kUnit[] = "cq5attach";
// The kLine numbers are fixed tags printed after the unit name, so that a report tells which step
// failed. They are not positions in this source and need not follow it when code moves.
const int kLineAddName = 118;
const int kLineAddNoFile = 131;
const int kLineAddEmptyFile = 137;
const int kLineAddLogical = 159;
const int kLineAddSet = 183;
const int kLineMarkNegative = 212;
const int kLineMarkMissing = 219;
const int kLineClearColumns = 301;
const int kLineSourceMissing = 322;
const int kLineStore = 356;
const int kLineDeletedName = 391;
const int kLineNumberedName = 432;
const int kLineNumberedSource = 445;
const int kLineNumberedCopy = 462;
const int kLineCopyMain = 521;
const int kLineCopyThumb = 539;
const int kLineCopyFrom = 577;
const int kLineShorten = 631;
const int kLineTargetLink = 338;

// Longest path the list builds to test or copy a file, in bytes.
const size_t kMaxPathBytes = 2047;
// Longest logical name Add keeps, in bytes.
const int kMaxLogicalBytes = 2047;
// The name shortening: the source is read up to kShortenSourceBytes and cut
// to kShortenCutBytes; an extension of kDropExtensionBytes or more is dropped.
const size_t kShortenSourceBytes = 1762;
const long kShortenCutBytes = 1752;
// An extension of 298 bytes still leaves the base 300 - 298 = 2 characters; from 299 on it is
// dropped, so the limit for the base never falls below 2.
const size_t kDropExtensionBytes = 299;

// The result goes to strcmp and std::string, neither of which may be given a null pointer.
const char* orEmpty(const char* s) { return s ? s : ""; }

// "dir/name", or name alone when dir is empty.
std::string joinPath(const char* dir, const char* name) {
    // Joining an empty directory would give "/name", a path at the root of the file system.
    if (!dir || !*dir) return orEmpty(name);
    return std::string(dir) + "/" + orEmpty(name);
}

// A stored name without its extension.
std::string baseOf(const std::string& name) {
    // attach00003.pdf gives attach00003, the base that its thumbnail name also begins with. A name
    // whose only '.' is its first character is kept whole, so the base does not come out empty.
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// A null s compares as "", the stored state.
bool CQ5Attach::InState(const char* s) const { return strcmp(state.Get(), orEmpty(s)) == 0; }

CQ5Attachs::CQ5Attachs() = default;

CQ5Attachs::~CQ5Attachs() { Clear(); }

CQ5Attach* CQ5Attachs::At(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

// The item is built outside the list and moved in as the last step, so an earlier return just
// frees it and the list stays as it was. The number is left empty, which later makes SavePending
// hand out a fresh one.
int CQ5Attachs::Add(const char* physical, const char* logical, const char* mime, const char* fileSize,
                    const char* thumbSize, const char* updatedTime, bool noFileCheck, bool keepName) {
    if (Count() >= kCapacity) return attachcode::kListFull;
    if (!physical || !*physical) return attachcode::kBadName;
    // A new item's name is joined to directories: a plain file name only.
    if (!keepName && !q5attachIsPlainName(physical)) {
        comErrLog("[%s:%d]name[%s]", kUnit, kLineAddName, physical);
        return attachcode::kBadName;
    }
    if (!noFileCheck) {
        std::string path = joinPath(directory_.Get(), physical);
        // A path above the limit is not looked up at all: it takes the size -1 and ends as a file
        // not found.
        double size = path.size() <= kMaxPathBytes ? comFileSize(path.c_str()) : -1.0;
        if (size < 0) {
            comErrLog("[%s:%d]errno[%d]file[%s]", kUnit, kLineAddNoFile, errno, path.c_str());
            return attachcode::kNoFile;
        }
        if (size == 0) {
            comErrLog("[%s:%d]errno[%d]file[%s]", kUnit, kLineAddEmptyFile, errno, path.c_str());
            return attachcode::kEmptyFile;
        }
    }
    std::unique_ptr<CQ5Attach> item(new (std::nothrow) CQ5Attach());
    if (!item) return objcode::kNoMemory;
    int r = item->physical_name.Set(physical);
    if (r == 0) {
        // A new item keeps only the last component, so "C:\docs\a.txt" is shown as "a.txt". A name
        // read from a row is taken as it stands, without the check below.
        std::string shown = keepName ? orEmpty(logical) : q5attachFileNamePart(logical, kMaxLogicalBytes);
        if (!keepName) r = q5attachCheckLogicalName(logical, shown.c_str());
        if (r == 0) r = item->logical_name.Set(shown.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]disp[%s]", kUnit, kLineAddLogical, r, orEmpty(logical));
            return r;
        }
    }
    if (r == 0) r = item->mime_type.Set(mime);
    // An item from a row must keep the empty state: with "i" FindByNumber would pass over it and
    // SavePending would copy it as an upload.
    if (r == 0 && !keepName) r = item->state.Set(CQ5Attach::kStateNew);
    if (r == 0 && fileSize) r = item->file_size.Set(fileSize);
    if (r == 0 && thumbSize) r = item->thumb_size.Set(thumbSize);
    if (r == 0 && updatedTime) r = item->updated_time.Set(updatedTime);
    if (r == 0) {
        try {
            // When the vector cannot grow, push_back leaves it unchanged, and the exception
            // becomes a return code like the failed allocation above.
            items_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            r = objcode::kNoMemory;
        }
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddSet, r);
    return r;
}

// Removed items are found too. SavePending relies on this: a stored number whose item is marked
// removed counts as held by the list.
int CQ5Attachs::FindByNumber(int number) const {
    for (int i = 0; i < Count(); ++i) {
        const CQ5Attach& item = *items_[static_cast<size_t>(i)];
        if (item.InState(CQ5Attach::kStateNew)) continue;
        int stored = comAttachNumber(item.physical_name.Get());
        if (item.InState(CQ5Attach::kStateReplaced)) {
            // A replaced item may carry its upload's name, and photo.png reads as number 0, so the
            // number field is compared as well.
            if (atoi(item.number.Get()) == number || stored == number) return i;
        } else if (stored == number) {
            return i;
        }
    }
    return -1;
}

int CQ5Attachs::MarkDeleted(int number) {
    if (number < 0) {
        comErrLog("[%s:%d]cnt[%d]", kUnit, kLineMarkNegative, number);
        return attachcode::kNoNumber;
    }
    int index = FindByNumber(number);
    if (index < 0) {
        comErrLog("[%s:%d]", kUnit, kLineMarkMissing);
        return attachcode::kNoNumber;
    }
    CQ5Attach* item = At(index);
    // A replaced item stays replaced: its replacement is still to be stored.
    if (!item->InState(CQ5Attach::kStateReplaced)) return item->state.Set(CQ5Attach::kStateRemoved);
    return 0;
}

// The stored numbers and the staging root go too, so the owner has to set both again before the
// next save. The last save in pending_ and the column switches stay.
void CQ5Attachs::Clear() {
    items_.clear();
    directory_.Clear();
    storedNumbers_.clear();
    stagingRoot_.clear();
}

std::string CQ5Attachs::SourcePath(const CQ5Attach& item) const {
    const char* name = item.physical_name.Get();
    if (!q5attachIsPlainName(name)) return "";
    return joinPath(directory_.Get(), name);
}

int CQ5Attachs::CheckSources() const {
    for (const auto& item : items_) {
        if (!item->IsStoredOrChanged()) continue;
        std::string path = SourcePath(*item);
        // Reset so that the report does not show an errno left by an earlier call, as when the
        // path is empty and nothing is looked up.
        errno = 0;
        if (path.empty() || !comDirExists(path.c_str())) {
            comErrLog("[%s:%d]ret[%d]err[%d]path[%s]", kUnit, kLineSourceMissing, 0, errno,
                      path.empty() ? item->physical_name.Get() : path.c_str());
            return attachcode::kSourceMissing;
        }
    }
    return 0;
}

// Each call that has a target directory starts a new CQ5AttachSave, so pending_ stands for the
// latest save only; a connection still holding the earlier one keeps it alive through its shared
// pointer. The steps up to the numbering copy nothing, which is why they return without taking
// anything back.
int CQ5Attachs::SavePending(CQ5DataDB* statement, const char* targetDir, bool noFileCheck, bool strict) {
    if (!targetDir) return 0;
    pending_ = std::make_shared<CQ5AttachSave>(targetDir, !noFileCheck, stagingRoot_);
    if (statement) {
        for (const char* column : {"physical_name", "logical_name", "mime_type"}) {
            int r = statement->ClearColumnValues(column);
            if (r != 0) {
                comErrLog("[%s:%d]ret[%d]", kUnit, kLineClearColumns, r);
                return r;
            }
        }
    }
    if (!noFileCheck) {
        if (strict) {
            // Runs before the first item is renamed, since the sources are looked up by the names
            // the items still carry.
            int r = CheckSources();
            if (r != 0) return r;
        }
        // Never written through: a link would lead out of the store.
        if (platform::IsSymbolicLink(targetDir)) {
            comErrLog("[%s:%d]ret[%d]path[%s]", kUnit, kLineTargetLink, attachcode::kNoDirectory, targetDir);
            return attachcode::kNoDirectory;
        }
    }
    // New items take the numbers after the highest one that stays, and after
    // every stored row that the list does not hold.
    int max = 0;
    // With items 1 and 2 stored, item 5 removed and stored rows 1, 2, 5 and 7, max is 2 after this
    // loop and 7 after the next, because no item holds 7. Two new items then take 8 and 9. Without
    // row 7 they would take 3 and 4.
    for (const auto& item : items_) {
        if (item->InState(CQ5Attach::kStateNew) || item->InState(CQ5Attach::kStateRemoved)) continue;
        max = std::max(max, atoi(item->number.Get()));
    }
    for (int stored : storedNumbers_)
        if (FindByNumber(stored) < 0) max = std::max(max, stored);
    for (int i = 0; i < Count(); ++i) {
        CQ5Attach* item = At(i);
        int n = atoi(item->number.Get());
        // The count advances before the state test, so an item without a number uses one up even
        // when it is then skipped.
        if (n == 0) n = ++max;
        if (!item->IsStoredOrChanged()) continue;
        int r = CQ5Attach::StoreNumbered(item, n, directory_.Get(), noFileCheck, strict, pending_.get());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]all[%d]cnt[%d]", kUnit, kLineStore, r, Count(), i);
            // The files already staged for earlier items must not be put in place without this
            // one, so the whole save is undone.
            TakeBackSave();
            return r;
        }
    }
    if (noFileCheck) return 0;
    // Comes after the last copy, so a save that fails while copying has noted no file for removal.
    for (const auto& item : items_) {
        if (!item->InState(CQ5Attach::kStateRemoved)) continue;
        const char* name = item->physical_name.Get();
        if (!q5attachIsStoredName(name)) {
            // Not a name the store made: its files are left alone.
            comErrLog("[%s:%d]name[%s]", kUnit, kLineDeletedName, name);
            continue;
        }
        pending_->AddRemoved(name);
    }
    return 0;
}

int CQ5Attachs::FinishSave(int waitMs) { return pending_ ? pending_->Finish(waitMs) : 0; }

void CQ5Attachs::TakeBackSave() {
    if (pending_) pending_->TakeBack();
}

// Works in a fixed order: remember the old name, give the item its stored name, then find the
// source from the two. CopyFileIn reads the stored name from the item, so the renaming must come
// first.
int CQ5Attach::StoreNumbered(CQ5Attach* item, int number, const char* sourceDir, bool noFileCheck, bool strict,
                             CQ5AttachSave* save) {
    if (noFileCheck) return 0;
    std::string oldName = item->physical_name.Get();
    char name[kComMaxPath * 2];
    // Number 3 with the logical name report.pdf gives attach00003.pdf, and 123456 gives
    // attach123456.pdf, as %05d sets only a least width. The extension comes from the logical
    // name, not from the upload's file.
    snprintf(name, sizeof name, "%s%05d%s", "attach", number, q5attachExtension(item->logical_name.Get()).c_str());
    int r = item->physical_name.Set(name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNumberedName, r);
        return r;
    }
    bool fromList = sourceDir && *sourceDir;
    bool sameName = oldName.empty() || oldName == name;
    // An upload is found under its old name; an item without one is looked for in the list
    // directory under its numbered name. The conditional yields a temporary string, which the
    // const reference keeps alive to the end of the function.
    const std::string& sourceName = fromList && sameName ? std::string(name) : oldName;
    if (!q5attachIsPlainName(sourceName.c_str())) {
        // Never a path out of the source directory: as a missing source.
        comErrLog("[%s:%d]name[%s]", kUnit, kLineNumberedSource, sourceName.c_str());
        r = attachcode::kSourceMissing;
    } else {
        std::string source = joinPath(fromList ? sourceDir : nullptr, sourceName.c_str());
        // A thumbnail is looked for only when the source already bears the stored name; an upload
        // such as photo.png is copied alone.
        r = CopyFileIn(item, source.c_str(), fromList && sameName, save);
    }
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNumberedCopy, r);
        // Only a missing source is forgiven without strict; a failed copy or staging directory
        // still ends the save.
        if (r == attachcode::kSourceMissing && !strict) return 0;
    }
    return r;
}

// The item must already carry its stored name, because the staged file is written under it.
int CQ5Attach::CopyFileIn(CQ5Attach* item, const char* sourcePath, bool withThumbnail, CQ5AttachSave* save) {
    if (!save) return objcode::kMissing;
    if (!sourcePath || !comDirExists(sourcePath)) return attachcode::kSourceMissing;
    int r = save->MakeStaging();
    if (r != 0) return r;
    // Written in full under its stored name in the staging directory: the
    // files stored under that name stay as they are until the commit.
    std::string name = item->physical_name.Get();
    std::string staged = save->Staging() + "/" + name;
    if (comCopyFileNoReplace(sourcePath, staged.c_str()) != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLineCopyMain, attachcode::kCopyFailed, errno,
                  sourcePath, staged.c_str());
        return attachcode::kCopyFailed;
    }
    // Registered only once the main file is staged, so the save does not learn of a number that
    // has no new file.
    save->AddBase(baseOf(name));
    if (!withThumbnail) return 0;
    char sourceThumb[kComMaxPath * 2];
    char destThumb[kComMaxPath * 2];
    // For dir/attach00003.pdf the source is dir/attach00003_thum.pdf and the staged name
    // attach00003_thum.pdf. A name too long for its buffer counts as no thumbnail.
    if (q5attachSuffixName(sourcePath, sourceThumb, sizeof sourceThumb, nullptr) < 0 ||
        q5attachSuffixName(name.c_str(), destThumb, sizeof destThumb, nullptr) < 0 || !comDirExists(sourceThumb))
        return 0;  // no thumbnail is no error
    std::string stagedThumb = save->Staging() + "/" + destThumb;
    if (comCopyFileNoReplace(sourceThumb, stagedThumb.c_str()) != 0) {
        int e = errno;
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLineCopyThumb, attachcode::kCopyFailed, e,
                  sourceThumb, stagedThumb.c_str());
        return attachcode::kCopyFailed;  // the main copy goes with the save's
    }
    return 0;
}

// Copies value by value and stops at the first failure, so dest may then hold a mix of new and old
// values.
int CQ5Attach::CopyFrom(CQ5Attach* dest, const CQ5Attach* src) {
    if (!dest || !src) return objcode::kMissing;
    const std::pair<CQ5String*, const CQ5String*> values[] = {
        {&dest->physical_name, &src->physical_name}, {&dest->logical_name, &src->logical_name},
        {&dest->mime_type, &src->mime_type},         {&dest->file_size, &src->file_size},
        {&dest->thumb_size, &src->thumb_size},       {&dest->original_size, &src->original_size},
        {&dest->state, &src->state},
    };
    for (const auto& v : values) {
        int r = v.first->Set(v.second->Get());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]val[%s]", kUnit, kLineCopyFrom, r, v.second->Get());
            return r;
        }
    }
    return 0;
}

// Empties dest first, so a failure or an empty source leaves an empty string. A non-null dest must
// have room for kShortNameSize bytes.
void CQ5Attachs::ShortenLogicalName(const char* source, char* dest) {
    if (!dest) return;
    dest[0] = 0;
    if (!source || !*source) return;
    std::string text(source, strnlen(source, kShortenSourceBytes));
    // This cut comes before the extension is looked for: an extension lying beyond the cut is
    // lost, and an earlier '.' may then be taken as its start.
    if (text.size() > static_cast<size_t>(kShortenCutBytes))
        text.resize(wqUtf8CutPosition(text.c_str(), kShortenCutBytes));
    size_t dot = text.rfind('.');
    std::string base = text;
    std::string ext;
    if (dot != std::string::npos && dot != 0) {
        base = text.substr(0, dot);
        ext = text.substr(dot);
    }
    // With ".pdf" the base may keep 300 - 4 = 296 characters. The extension is counted in bytes,
    // so one with multi-byte characters takes more from the base than it shows.
    int limit = kLogicalNameChars - static_cast<int>(ext.size());
    if (ext.size() >= kDropExtensionBytes) {
        ext.clear();
        limit = kLogicalNameChars;
    }
    CXioLCString value;
    int r = value.SetTruncated(base.c_str(), limit);
    if (r != 0) {
        comErrLog("[%s:%d] ret=[%d]", kUnit, kLineShorten, r);
        return;
    }
    snprintf(dest, kShortNameSize, "%s%s", value.Get(), ext.c_str());
}
