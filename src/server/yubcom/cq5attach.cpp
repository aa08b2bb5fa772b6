// The attachment list and its items: adding, marking, numbering and storing
// files. Reports under "cq5attach".
#include "yubcom/cq5attachs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
const int kLineSetAside = 471;
const int kLinePutInPlace = 483;
const int kLineRestore = 371;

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
// those with the extension ext only when one is given; finding none is no
// failure.
void deleteFilesOfBase(const char* dir, const std::string& base, const char* ext) {
    comDeleteFiles(dir, base.c_str(), ext && *ext ? ext : nullptr,
                   [&base](const char* name) { return q5attachIsFileOfBase(name, base.c_str()); });
}

// The hidden name beside a stored one under which a copy is written, or an
// earlier file kept, while a save runs: "." + the name (and a number of its
// own), which no name of the store and no delete of a number matches.
std::string hiddenStem(const std::string& dir, const std::string& name) { return dir + "/." + name; }

// The last component of a path.
std::string nameOf(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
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
        // A row without a logical name is skipped when read, so its number
        // would be taken again: a new item must keep a name.
        if (keepName || q5attachKeepsAName(shown.c_str()))
            r = item->logical_name.Set(shown.c_str());
        else
            r = !logical || !*logical ? q5code::kRequired : q5code::kBadValue;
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

void CQ5Attachs::RemoveDeletedFiles(const char* directory) {
    if (!directory || !*directory) return;
    for (const auto& item : items_) {
        if (!item->InState(CQ5Attach::kStateRemoved)) continue;
        const char* name = item->physical_name.Get();
        if (!q5attachIsStoredName(name)) {
            // Not a name the store made: its files are left alone.
            comErrLog("[%s:%d]name[%s]", kUnit, kLineDeletedName, name);
            continue;
        }
        std::string stored = name;
        std::string base = baseOf(stored);
        // The number was taken again by this save: its earlier files went
        // with the ones set aside, and what lies there now is the new item's.
        if (created_.dir == directory && contains(created_.bases, base)) continue;
        std::string ext = base.size() < stored.size() ? stored.substr(base.size() + 1) : "";
        deleteFilesOfBase(directory, base, ext.c_str());
    }
}

int CQ5Attachs::Save(CQ5DataDB* statement, const char* targetDir, bool noFileCheck, bool strict) {
    int r = SavePending(statement, targetDir, noFileCheck, strict);
    if (r == 0) FinishSave();
    return r;
}

int CQ5Attachs::SavePending(CQ5DataDB* statement, const char* targetDir, bool noFileCheck, bool strict) {
    if (!targetDir) return 0;
    created_ = CQ5AttachCreated();
    created_.dir = targetDir;
    created_.onDisk = !noFileCheck;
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
        int r = CQ5Attach::StoreNumbered(item, n, directory_.Get(), targetDir, noFileCheck, strict, &created_);
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]all[%d]cnt[%d]", kUnit, kLineStore, r, Count(), i);
            RemoveCreatedOnDisk();
            return r;
        }
    }
    int r = PutInPlace();
    if (r != 0) RemoveCreatedOnDisk();
    return r;
}

// An earlier file that a copy replaces keeps a second, hidden name, and the
// copy is renamed over it: its name never goes missing. The others of the
// number (another extension, a helper's output that the helpers make again)
// leave their names only once the copies are in place.
int CQ5Attachs::PutInPlace() {
    // Nothing was copied (a save of the rows alone, or of removals only):
    // no earlier file is replaced, and the directory need not be read.
    if (created_.bases.empty()) return 0;
    std::vector<std::string> leaving;
    int r = KeepReplacedFiles(&leaving);
    if (r == 0) r = RenameStagedCopies();
    for (size_t i = 0; r == 0 && i < leaving.size(); ++i) r = KeepAside(leaving[i], false);
    if (r == 0) created_.cleared = created_.bases;
    return r;
}

int CQ5Attachs::KeepReplacedFiles(std::vector<std::string>* leaving) {
    const std::string& dir = created_.dir;
    std::vector<platform::DirEntry> entries;
    int r = platform::ListDir(dir.c_str(), &entries);
    if (r != 0 && r != -ENOENT) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineSetAside, attachcode::kCopyFailed, -r, dir.c_str());
        return attachcode::kCopyFailed;
    }
    for (const platform::DirEntry& entry : entries) {
        const char* name = entry.name.c_str();
        if (std::none_of(created_.bases.begin(), created_.bases.end(),
                         [name](const std::string& base) { return q5attachIsFileOfBase(name, base.c_str()); }))
            continue;
        std::string path = dir + "/" + entry.name;
        if (std::none_of(created_.staged.begin(), created_.staged.end(),
                         [&path](const auto& staged) { return staged.second == path; })) {
            leaving->push_back(path);
            continue;
        }
        r = KeepAside(path, true);
        if (r != 0) return r;
    }
    return 0;
}

int CQ5Attachs::KeepAside(const std::string& path, bool secondName) {
    std::string stem = hiddenStem(created_.dir, nameOf(path));
    std::string kept;
    int r = secondName ? platform::LinkToNewName(path.c_str(), stem.c_str(), &kept) : 0;
    // Where the file system gives the file no second name, it is moved.
    bool noLink = r == -EPERM || r == -ENOTSUP || r == -EOPNOTSUPP || r == -EMLINK || r == -EXDEV;
    if (!secondName || noLink) r = platform::RenameToNewName(path.c_str(), stem.c_str(), &kept);
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineSetAside, attachcode::kCopyFailed, -r, path.c_str());
        return attachcode::kCopyFailed;
    }
    created_.setAside.emplace_back(kept, path);
    return 0;
}

int CQ5Attachs::RenameStagedCopies() {
    while (!created_.staged.empty()) {
        const auto& [copy, name] = created_.staged.front();
        int r = platform::RenameFile(copy.c_str(), name.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLinePutInPlace, attachcode::kCopyFailed, -r,
                      copy.c_str(), name.c_str());
            return attachcode::kCopyFailed;
        }
        created_.files.push_back(name);
        created_.staged.erase(created_.staged.begin());
    }
    return 0;
}

void CQ5Attachs::FinishSave() {
    for (const auto& aside : created_.setAside) comDeleteDir(aside.first.c_str(), nullptr, false, false);
    created_.setAside.clear();
    if (created_.onDisk) RemoveDeletedFiles(created_.dir.c_str());
}

void CQ5Attachs::RemoveCreatedOnDisk() {
    for (const auto& staged : created_.staged) platform::RemoveFile(staged.first.c_str());
    // What the save made goes, but not at a name that an earlier file takes
    // back below: rename(2) puts that file back over it at once.
    std::vector<std::string> restored;
    for (const auto& aside : created_.setAside) restored.push_back(aside.second);
    for (const std::string& path : created_.files)
        if (!contains(restored, path)) comDeleteDir(path.c_str(), nullptr, false, false);
    // Whatever else the numbers stored hold now was made by this save (a
    // helper's files among it): their earlier files are all kept aside.
    const std::string& dir = created_.dir;
    for (const std::string& base : created_.cleared)
        comDeleteFiles(dir.c_str(), base.c_str(), nullptr, [&](const char* name) {
            return q5attachIsFileOfBase(name, base.c_str()) && !contains(restored, dir + "/" + name);
        });
    for (auto it = created_.setAside.rbegin(); it != created_.setAside.rend(); ++it) {
        int r = platform::RenameFile(it->first.c_str(), it->second.c_str());
        if (r != 0) {
            comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLineRestore, attachcode::kCopyFailed, -r,
                      it->first.c_str(), it->second.c_str());
            // Not left holding what the save put there.
            comDeleteDir(it->second.c_str(), nullptr, false, false);
            continue;
        }
        // rename(2) does nothing where both names are one file (the second
        // name of an earlier file that no copy replaced yet): it goes itself.
        platform::RemoveFile(it->first.c_str());
    }
    // A directory this save made goes only when nothing else is in it (the
    // deepest first).
    const ComDeleteFilter keepEverything = [](const char*, bool, const ComDirEntry&) { return false; };
    for (const std::string& d : created_.dirs) comDeleteDir(d.c_str(), keepEverything, false, false);
    created_ = CQ5AttachCreated();
}

int CQ5Attach::StoreNumbered(CQ5Attach* item, int number, const char* sourceDir, const char* targetDir,
                             bool noFileCheck, bool strict, CQ5AttachCreated* created) {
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
        r = CopyFileIn(item, source.c_str(), targetDir, fromList && sameName, created);
    }
    if (r != 0) {
        comErrLog("[%s:%d]ret[%d]", kUnit, kLineNumberedCopy, r);
        if (r == attachcode::kSourceMissing && !strict) return 0;
    }
    return r;
}

int CQ5Attach::CopyFileIn(CQ5Attach* item, const char* sourcePath, const char* targetDir, bool withThumbnail,
                          CQ5AttachCreated* created) {
    if (!created) return objcode::kMissing;
    if (!sourcePath || !comDirExists(sourcePath)) return attachcode::kSourceMissing;
    std::string name = item->physical_name.Get();
    std::string dest = joinPath(targetDir, name.c_str());
    if (!comDirExists(targetDir)) {
        // Every directory that is missing now is this save's (deepest first).
        std::vector<std::string> missing;
        for (std::string dir = targetDir; !dir.empty() && !comDirExists(dir.c_str());) {
            missing.push_back(dir);
            size_t cut = dir.find_last_of("/\\");
            if (cut == std::string::npos || cut == 0) break;
            dir.resize(cut);
        }
        if (comDirCreateAll(dest.c_str(), false) != 0) {
            int e = errno;
            comErrLog("[%s:%d]ret[%d]errno[%d]path[%s]", kUnit, kLineCopyDir, -1, e, dest.c_str());
            created->dirs.insert(created->dirs.end(), missing.begin(), missing.end());
            return attachcode::kNoDirectory;
        }
        created->dirs.insert(created->dirs.end(), missing.begin(), missing.end());
    }
    // Written in full under a name of its own: the earlier files of this
    // number stay as they are until every copy of the save is made.
    std::string copy;
    if (comCopyFileToNewName(sourcePath, hiddenStem(targetDir, name).c_str(), &copy) != 0) {
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLineCopyMain, attachcode::kCopyFailed, errno,
                  sourcePath, dest.c_str());
        return attachcode::kCopyFailed;
    }
    created->staged.emplace_back(copy, dest);
    const std::string base = baseOf(name);
    if (!contains(created->bases, base)) created->bases.push_back(base);
    if (!withThumbnail) return 0;
    char sourceThumb[kComMaxPath * 2];
    char destThumb[kComMaxPath * 2];
    if (q5attachSuffixName(sourcePath, sourceThumb, sizeof sourceThumb, nullptr) < 0 ||
        q5attachSuffixName(name.c_str(), destThumb, sizeof destThumb, nullptr) < 0 || !comDirExists(sourceThumb))
        return 0;  // no thumbnail is no error
    std::string thumbCopy;
    if (comCopyFileToNewName(sourceThumb, hiddenStem(targetDir, destThumb).c_str(), &thumbCopy) != 0) {
        int e = errno;
        comErrLog("[%s:%d]ret[%d]errno[%d]path[%s->%s]", kUnit, kLineCopyThumb, attachcode::kCopyFailed, e,
                  sourceThumb, joinPath(targetDir, destThumb).c_str());
        return attachcode::kCopyFailed;  // the main copy goes with the save's
    }
    created->staged.emplace_back(thumbCopy, joinPath(targetDir, destThumb));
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
