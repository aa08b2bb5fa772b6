// The attachment list and its items: adding, marking, numbering and storing
// files. Reports under "cq5attach".
#include "yubcom/cq5attachs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

#include "data/cq5datadb.h"
#include "data/cxiolcstring.h"
#include "data/q5objcodes.h"
#include "data/q5valuecodes.h"
#include "platform/pfile.h"
#include "platform/pprocess.h"
#include "util/comerrlog.h"
#include "util/comfile.h"
#include "util/wqstring.h"
#include "yubcom/attachcodes.h"

namespace {

const char kUnit[] = "cq5attach";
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
const int kLineCopyDir = 503;
const int kLineCopyMain = 521;
const int kLineCopyThumb = 539;
const int kLineCopyFrom = 577;
const int kLineShorten = 631;
const int kLineTargetLink = 338;
const int kLinePutInPlace = 483;
const int kLineMarker = 612;
const int kLineDirLock = 622;
const int kLineStagingList = 476;

// Longest path the list builds to test or copy a file, in bytes.
const size_t kMaxPathBytes = 2047;
// Longest logical name Add keeps, in bytes.
const int kMaxLogicalBytes = 2047;
// The name shortening: the source is read up to kShortenSourceBytes and cut
// to kShortenCutBytes; an extension of kDropExtensionBytes or more is dropped.
const size_t kShortenSourceBytes = 1762;
const long kShortenCutBytes = 1752;
const size_t kDropExtensionBytes = 299;

const char* orEmpty(const char* s) { return s ? s : ""; }

// "dir/name", or name alone when dir is empty.
std::string joinPath(const char* dir, const char* name) {
    if (!dir || !*dir) return orEmpty(name);
    return std::string(dir) + "/" + orEmpty(name);
}

// A stored name without its extension.
std::string baseOf(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Removes the files of base (its main, "_thum" and "_org" files) in dir,
// those with the extension ext only when one is given, and none named in
// keep; finding none is no failure.
void deleteFilesOfBase(const char* dir, const std::string& base, const char* ext,
                       const std::vector<std::string>* keep) {
    comDeleteFiles(dir, base.c_str(), ext && *ext ? ext : nullptr, [&base, keep](const char* name) {
        return q5attachIsFileOfBase(name, base.c_str()) &&
               (!keep || std::find(keep->begin(), keep->end(), name) == keep->end());
    });
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool CQ5Attach::InState(const char* s) const { return strcmp(state.Get(), orEmpty(s)) == 0; }

CQ5Attachs::CQ5Attachs() = default;

CQ5Attachs::~CQ5Attachs() { Clear(); }

CQ5Attach* CQ5Attachs::At(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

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
        std::string shown = keepName ? orEmpty(logical) : q5attachFileNamePart(logical, kMaxLogicalBytes);
        if (!keepName) r = q5attachCheckLogicalName(logical, shown.c_str());
        if (r == 0) r = item->logical_name.Set(shown.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]disp[%s]", kUnit, kLineAddLogical, r, orEmpty(logical));
            return r;
        }
    }
    if (r == 0) r = item->mime_type.Set(mime);
    if (r == 0 && !keepName) r = item->state.Set(CQ5Attach::kStateNew);
    if (r == 0 && fileSize) r = item->file_size.Set(fileSize);
    if (r == 0 && thumbSize) r = item->thumb_size.Set(thumbSize);
    if (r == 0 && updatedTime) r = item->updated_time.Set(updatedTime);
    if (r == 0) {
        try {
            items_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            r = objcode::kNoMemory;
        }
    }
    if (r != 0) comErrLog("[%s:%d]ret[%d]", kUnit, kLineAddSet, r);
    return r;
}

int CQ5Attachs::FindByNumber(int number) const {
    for (int i = 0; i < Count(); ++i) {
        const CQ5Attach& item = *items_[static_cast<size_t>(i)];
        if (item.InState(CQ5Attach::kStateNew)) continue;
        int stored = comAttachNumber(item.physical_name.Get());
        if (item.InState(CQ5Attach::kStateReplaced)) {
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

void CQ5Attachs::Clear() {
    items_.clear();
    directory_.Clear();
    storedNumbers_.clear();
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
        errno = 0;
        if (path.empty() || !comDirExists(path.c_str())) {
            comErrLog("[%s:%d]ret[%d]err[%d]path[%s]", kUnit, kLineSourceMissing, 0, errno,
                      path.empty() ? item->physical_name.Get() : path.c_str());
            return attachcode::kSourceMissing;
        }
    }
    return 0;
}

int CQ5Attachs::SavePending(CQ5DataDB* statement, const char* targetDir, bool noFileCheck, bool strict) {
    if (!targetDir) return 0;
    pending_ = std::make_shared<CQ5AttachSave>(targetDir, !noFileCheck);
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
    for (const auto& item : items_) {
        if (item->InState(CQ5Attach::kStateNew) || item->InState(CQ5Attach::kStateRemoved)) continue;
        max = std::max(max, atoi(item->number.Get()));
    }
    for (int stored : storedNumbers_)
        if (FindByNumber(stored) < 0) max = std::max(max, stored);
    for (int i = 0; i < Count(); ++i) {
        CQ5Attach* item = At(i);
        int n = atoi(item->number.Get());
        if (n == 0) n = ++max;
        if (!item->IsStoredOrChanged()) continue;
        int r = CQ5Attach::StoreNumbered(item, n, directory_.Get(), noFileCheck, strict, pending_.get());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]all[%d]cnt[%d]", kUnit, kLineStore, r, Count(), i);
            TakeBackSave();
            return r;
        }
    }
    if (noFileCheck) return 0;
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

void CQ5Attachs::FinishSave() {
    if (pending_) pending_->Finish();
}

void CQ5Attachs::TakeBackSave() {
    if (pending_) pending_->TakeBack();
}

namespace {

// The staging directories of this process's saves that wait for their
// transaction (or are being settled): no other save of this process takes
// one for a save left behind.
std::set<std::string>& liveStagings() {
    // Never destroyed: a connection closed at the process's end may still end
    // a save.
    static auto* paths = new std::set<std::string>();
    return *paths;
}

std::function<void(const std::string&)>& renameObserver() {
    static auto* observer = new std::function<void(const std::string&)>();
    return *observer;
}

// What a save notes of itself, and its marker holds.
struct SaveNotes {
    std::string txid;
    std::vector<std::string> bases;                            // the numbers stored
    std::vector<std::pair<std::string, std::string>> writers;  // base -> id of its row
    std::vector<std::string> files;                            // the files staged
    std::vector<std::string> removed;                          // stored names removed
};

const std::string* writerOf(const std::vector<std::pair<std::string, std::string>>& writers,
                            const std::string& base) {
    for (const auto& w : writers)
        if (w.first == base) return &w.second;
    return nullptr;
}

const CQ5AttachRow* rowOf(const std::vector<CQ5AttachRow>& rows, int number) {
    for (const CQ5AttachRow& row : rows)
        if (row.number == number) return &row;
    return nullptr;
}

// The stored names of the files in a staging directory (its marker and
// anything a helper made under another name are no such names); false
// when it cannot be read.
bool stagedFiles(const std::string& staging, std::vector<std::string>* out) {
    std::vector<platform::DirEntry> entries;
    out->clear();
    if (platform::ListDir(staging.c_str(), &entries) != 0) return false;
    for (const platform::DirEntry& entry : entries)
        if (!entry.isDir && q5attachIsStoredName(entry.name.c_str())) out->push_back(entry.name);
    return true;
}

// What of a committed save is to be put in place now, against the rows as
// they stand (null: no rows in play, every number is the save's own).
struct Placement {
    std::vector<std::string> own;   // the numbers whose rows are still the save's
    std::vector<std::string> gone;  // removed names whose number no row holds
    std::vector<std::string> keep;  // names a row gives: never deleted
};

Placement placementOf(const SaveNotes& notes, const std::vector<CQ5AttachRow>* rows) {
    Placement p;
    // A marker written before the writers were noted names the transaction
    // only: a row version carries the low 32 bits of its id.
    const std::string top =
        notes.txid.empty() ? "" : std::to_string(strtoull(notes.txid.c_str(), nullptr, 10) % 4294967296ULL);
    for (const std::string& base : notes.bases) {
        const CQ5AttachRow* row = rows ? rowOf(*rows, comAttachNumber(base.c_str())) : nullptr;
        const std::string* writer = writerOf(notes.writers, base);
        if (!rows || (row && !row->writer.empty() && row->writer == (writer ? *writer : top)))
            p.own.push_back(base);
    }
    for (const std::string& name : notes.removed)
        if (!contains(p.own, baseOf(name)) && (!rows || !rowOf(*rows, comAttachNumber(name.c_str()))))
            p.gone.push_back(name);
    if (rows)
        for (const CQ5AttachRow& row : *rows)
            if (q5attachIsPlainName(row.physical.c_str())) p.keep.push_back(row.physical);
    return p;
}

// Puts p in place from staging into dir (see CQ5AttachSave): the files of
// its own numbers take their names, then the other files of those numbers
// go except those the save staged (files; when it lists none, those
// placed now) and those a row names, and so do the files of its gone names.
// False, with nothing deleted, when the staging directory cannot be read or
// a staged file could not take its name: the staging directory must then
// stay.
bool putInPlace(const std::string& dir, const std::string& staging, const Placement& p,
                const std::vector<std::string>& files) {
    std::vector<std::string> staged;
    if (!staging.empty() && !stagedFiles(staging, &staged)) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineStagingList, attachcode::kCopyFailed, errno,
                  staging.c_str());
        return false;
    }
    std::vector<std::string> placed;
    for (const std::string& name : staged) {
        if (std::none_of(p.own.begin(), p.own.end(), [&name](const std::string& base) {
                return q5attachIsFileOfBase(name.c_str(), base.c_str());
            }))
            continue;
        std::string from = staging + "/" + name;
        std::string to = dir + "/" + name;
        // A free name is taken only while it is free; a stored one is
        // replaced in one step.
        int r = platform::RenameNoReplace(from.c_str(), to.c_str());
        if (r == -EEXIST) r = platform::RenameFile(from.c_str(), to.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLinePutInPlace, attachcode::kCopyFailed, -r,
                      from.c_str(), to.c_str());
            return false;
        }
        placed.push_back(name);
        if (renameObserver()) renameObserver()(name);
    }
    std::vector<std::string> keep = files.empty() ? placed : files;
    keep.insert(keep.end(), p.keep.begin(), p.keep.end());
    for (const std::string& base : p.own) deleteFilesOfBase(dir.c_str(), base, nullptr, &keep);
    for (const std::string& name : p.gone) {
        std::string base = baseOf(name);
        std::string ext = base.size() < name.size() ? name.substr(base.size() + 1) : "";
        deleteFilesOfBase(dir.c_str(), base, ext.c_str(), &p.keep);
    }
    return true;
}

// A committed save put in place against the owner's rows as they stand
// (null: no rows in play). The caller holds the lock of dir.
bool placeCommitted(const std::string& dir, const std::string& staging, const SaveNotes& notes,
                    const std::vector<CQ5AttachRow>* rows) {
    return putInPlace(dir, staging, placementOf(notes, rows), notes.files);
}

// The marker's lines.
const char kMarkerTxid[] = "txid ";
const char kMarkerBase[] = "base ";
const char kMarkerWriter[] = "writer ";
const char kMarkerFile[] = "file ";
const char kMarkerRemoved[] = "removed ";
const char kMarkerEnd[] = "end";

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// The marker of a staging directory; false without a complete one (its
// process died before it had written all of it) or with a transaction id
// that the server would not take.
bool readMarker(const std::string& staging, SaveNotes* notes) {
    std::string path = staging + "/" + CQ5AttachSave::kMarkerName;
    char* raw = comDirExists(path.c_str()) ? comFileReadAll(path.c_str()) : nullptr;
    if (!raw) return false;
    std::string text = raw;
    free(raw);
    bool ended = false;
    *notes = SaveNotes();
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // an unfinished last line
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (startsWith(line, kMarkerTxid)) {
            notes->txid = line.substr(sizeof kMarkerTxid - 1);
        } else if (startsWith(line, kMarkerBase)) {
            notes->bases.push_back(line.substr(sizeof kMarkerBase - 1));
        } else if (startsWith(line, kMarkerWriter)) {
            std::string rest = line.substr(sizeof kMarkerWriter - 1);
            size_t blank = rest.find(' ');
            if (blank != std::string::npos)
                notes->writers.emplace_back(rest.substr(0, blank), rest.substr(blank + 1));
        } else if (startsWith(line, kMarkerFile)) {
            notes->files.push_back(line.substr(sizeof kMarkerFile - 1));
        } else if (startsWith(line, kMarkerRemoved)) {
            notes->removed.push_back(line.substr(sizeof kMarkerRemoved - 1));
        } else if (line == kMarkerEnd) {
            ended = true;
        }
    }
    return ended && q5attachIsTransactionId(notes->txid);
}

// The process id of a hidden name a save makes: a staging directory
// (".q5s.<pid>.<n>") or a hidden copy of an earlier version
// (".<stored name>.<pid>.<n>"); false for any other name.
bool hiddenNameOf(const std::string& name, bool* staging, int* pid) {
    if (name.size() < 2 || name[0] != '.') return false;
    size_t lastDot = name.rfind('.');
    size_t pidDot = lastDot == std::string::npos || lastDot == 0 ? std::string::npos : name.rfind('.', lastDot - 1);
    if (pidDot == std::string::npos || pidDot == 0) return false;
    auto allDigits = [](const std::string& t) {
        return !t.empty() && t.size() <= 9 &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string pidText = name.substr(pidDot + 1, lastDot - pidDot - 1);
    if (!allDigits(pidText) || !allDigits(name.substr(lastDot + 1))) return false;
    std::string stem = name.substr(0, pidDot);
    *staging = stem == CQ5AttachSave::kStagingStem;
    if (!*staging && !q5attachIsStoredName(stem.c_str() + 1)) return false;
    *pid = atoi(pidText.c_str());
    return true;
}

}  // namespace

bool q5attachIsTransactionId(const std::string& text) {
    static const char kMaxBigint[] = "9223372036854775807";
    if (text.empty() || text.size() > sizeof kMaxBigint - 1) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return text.size() < sizeof kMaxBigint - 1 || text <= kMaxBigint;
}

void CQ5AttachSave::SetRenameObserver(std::function<void(const std::string& name)> observer) {
    renameObserver() = std::move(observer);
}

int CQ5AttachSave::MakeStaging() {
    if (!staging_.empty()) return 0;
    const std::string stem = dir_ + "/" + kStagingStem;
    if (!comDirExists(dir_.c_str())) {
        // Every directory that is missing now is this save's (deepest first).
        std::vector<std::string> missing;
        for (std::string dir = dir_; !dir.empty() && !comDirExists(dir.c_str());) {
            missing.push_back(dir);
            size_t cut = dir.find_last_of("/\\");
            if (cut == std::string::npos || cut == 0) break;
            dir.resize(cut);
        }
        int r = comDirCreateAll(stem.c_str(), false);
        dirs_.insert(dirs_.end(), missing.begin(), missing.end());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineCopyDir, -1, errno, dir_.c_str());
            return attachcode::kNoDirectory;
        }
    }
    std::string made;
    int r = platform::MakeDirUnderNewName(stem.c_str(), &made);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineCopyDir, -1, -r, stem.c_str());
        return attachcode::kNoDirectory;
    }
    staging_ = made;
    liveStagings().insert(staging_);
    return 0;
}

void CQ5AttachSave::AddBase(const std::string& base) {
    if (!HasBase(base)) bases_.push_back(base);
}

bool CQ5AttachSave::HasBase(const std::string& base) const { return contains(bases_, base); }

void CQ5AttachSave::AddRemoved(const std::string& name) { removed_.push_back(name); }

void CQ5AttachSave::NoteWriters(const std::vector<CQ5AttachRow>& rows) {
    writers_.clear();
    for (const std::string& base : bases_) {
        const CQ5AttachRow* row = rowOf(rows, comAttachNumber(base.c_str()));
        writers_.emplace_back(base, row ? row->writer : "");
    }
}

int CQ5AttachSave::WriteMarker(const char* transactionId) {
    if (staging_.empty()) return 0;
    const std::string path = staging_ + "/" + kMarkerName;
    int r = stagedFiles(staging_, &files_) ? 0 : (errno != 0 ? -errno : -EIO);
    std::string text = std::string(kMarkerTxid) + orEmpty(transactionId) + "\r\n";
    for (const std::string& base : bases_) text += kMarkerBase + base + "\r\n";
    for (const auto& w : writers_) text += kMarkerWriter + w.first + " " + w.second + "\r\n";
    for (const std::string& name : files_) text += kMarkerFile + name + "\r\n";
    for (const std::string& name : removed_) text += kMarkerRemoved + name + "\r\n";
    text += std::string(kMarkerEnd) + "\r\n";
    platform::NoFollowFile file;
    if (r == 0) r = file.Open(path.c_str());
    if (r == 0) r = file.Write(text.data(), text.size());
    int closed = file.IsOpen() ? file.Close() : 0;
    if (r == 0) r = closed;
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineMarker, attachcode::kCopyFailed, -r, path.c_str());
        return attachcode::kCopyFailed;
    }
    return 0;
}

void CQ5AttachSave::Finish() {
    if (ended_) return;
    if (!onDisk_ || (staging_.empty() && !comDirExists(dir_.c_str()))) {
        End();  // nothing on disk to put in place or to remove
        return;
    }
    // After the COMMIT, under the directory's lock: which numbers are still
    // this save's own is read there, so a later save of the same number that
    // committed first is never undone. What cannot be decided or done keeps
    // the staging directory, marker and all, for the next save to settle.
    SaveNotes notes{"", bases_, writers_, files_, removed_};
    platform::DirectoryLock lock;
    std::vector<CQ5AttachRow> rows;
    bool done = lock.Lock(dir_.c_str()) == 0;
    if (!done) comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineDirLock, -1, errno, dir_.c_str());
    if (done && rowReader_ && rowReader_(&rows) != 0) done = false;
    if (done) done = placeCommitted(dir_, staging_, notes, rowReader_ ? &rows : nullptr);
    if (done && !staging_.empty()) comDeleteDir(staging_.c_str(), nullptr, false, false);
    End();
}

void CQ5AttachSave::TakeBack() {
    if (ended_) return;
    if (!staging_.empty()) comDeleteDir(staging_.c_str(), nullptr, false, false);
    // A directory this save made goes only when nothing else is in it (the
    // deepest first).
    const ComDeleteFilter keepEverything = [](const char*, bool, const ComDirEntry&) { return false; };
    for (const std::string& d : dirs_) comDeleteDir(d.c_str(), keepEverything, false, false);
    End();
}

void CQ5AttachSave::Abandon() { End(); }

void CQ5AttachSave::End() {
    if (!staging_.empty()) liveStagings().erase(staging_);
    ended_ = true;
}

std::vector<CQ5AttachLeftSave> q5attachLeftSaves(const std::string& dir) {
    std::vector<CQ5AttachLeftSave> out;
    std::vector<platform::DirEntry> entries;
    if (platform::ListDir(dir.c_str(), &entries) != 0) return out;
    const int self = platform::CurrentProcessId();
    for (const platform::DirEntry& entry : entries) {
        bool staging = false;
        int pid = 0;
        if (!hiddenNameOf(entry.name, &staging, &pid) || staging != entry.isDir) continue;
        CQ5AttachLeftSave left;
        left.path = dir + "/" + entry.name;
        left.staging = staging;
        if (pid == self ? liveStagings().count(left.path) > 0 : platform::ProcessMayBeAlive(pid)) continue;
        SaveNotes notes;
        if (staging && readMarker(left.path, &notes)) left.transactionId = notes.txid;
        out.push_back(std::move(left));
    }
    return out;
}

void q5attachSettleLeftSave(const std::string& dir, const CQ5AttachLeftSave& left, bool committed,
                            const std::vector<CQ5AttachRow>* rows) {
    if (!left.staging) {
        // A copy an earlier version kept while its save ran: no row names it.
        platform::RemoveFile(left.path.c_str());
        return;
    }
    std::string mine;
    const std::string stem = dir + "/" + CQ5AttachSave::kStagingStem;
    if (platform::RenameToNewName(left.path.c_str(), stem.c_str(), &mine) != 0) return;  // settled elsewhere
    liveStagings().insert(mine);
    SaveNotes notes;
    if (committed && readMarker(mine, &notes) && !placeCommitted(dir, mine, notes, rows)) {
        liveStagings().erase(mine);
        return;
    }
    comDeleteDir(mine.c_str(), nullptr, false, false);
    liveStagings().erase(mine);
}

void q5attachSettleLeftSaves(const std::string& dir, const CQ5AttachStatusReader& status,
                             const CQ5AttachRowReader& rows) {
    if (!comDirExists(dir.c_str())) return;
    platform::DirectoryLock lock;
    if (lock.Lock(dir.c_str()) != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineDirLock, -1, errno, dir.c_str());
        return;
    }
    std::vector<CQ5AttachRow> read;
    bool rowsRead = false;
    for (const CQ5AttachLeftSave& left : q5attachLeftSaves(dir)) {
        bool committed = false;
        if (!left.transactionId.empty()) {
            std::string answer;
            // What cannot be asked now is left for a later save.
            if (!status || status(left.transactionId, &answer) != 0) return;
            if (answer == "in progress") continue;
            committed = answer == "committed";
            if (committed && !rowsRead && rows) {
                if (rows(&read) != 0) return;
                rowsRead = true;
            }
        }
        q5attachSettleLeftSave(dir, left, committed, rows ? &read : nullptr);
    }
}

int CQ5Attach::StoreNumbered(CQ5Attach* item, int number, const char* sourceDir, bool noFileCheck, bool strict,
                             CQ5AttachSave* save) {
    if (noFileCheck) return 0;
    std::string oldName = item->physical_name.Get();
    char name[kComMaxPath * 2];
    snprintf(name, sizeof name, "%s%05d%s", "attach", number, q5attachExtension(item->logical_name.Get()).c_str());
    int r = item->physical_name.Set(name);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNumberedName, r);
        return r;
    }
    bool fromList = sourceDir && *sourceDir;
    bool sameName = oldName.empty() || oldName == name;
    const std::string& sourceName = fromList && sameName ? std::string(name) : oldName;
    if (!q5attachIsPlainName(sourceName.c_str())) {
        // Never a path out of the source directory: as a missing source.
        comErrLog("[%s:%d]name[%s]", kUnit, kLineNumberedSource, sourceName.c_str());
        r = attachcode::kSourceMissing;
    } else {
        std::string source = joinPath(fromList ? sourceDir : nullptr, sourceName.c_str());
        r = CopyFileIn(item, source.c_str(), fromList && sameName, save);
    }
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNumberedCopy, r);
        if (r == attachcode::kSourceMissing && !strict) return 0;
    }
    return r;
}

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
    save->AddBase(baseOf(name));
    if (!withThumbnail) return 0;
    char sourceThumb[kComMaxPath * 2];
    char destThumb[kComMaxPath * 2];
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

void CQ5Attachs::ShortenLogicalName(const char* source, char* dest) {
    if (!dest) return;
    dest[0] = 0;
    if (!source || !*source) return;
    std::string text(source, strnlen(source, kShortenSourceBytes));
    if (text.size() > static_cast<size_t>(kShortenCutBytes))
        text.resize(wqUtf8CutPosition(text.c_str(), kShortenCutBytes));
    size_t dot = text.rfind('.');
    std::string base = text;
    std::string ext;
    if (dot != std::string::npos && dot != 0) {
        base = text.substr(0, dot);
        ext = text.substr(dot);
    }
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
