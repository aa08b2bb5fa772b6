// WQFileIO: reader and writer of the suite's key=value text files.
//
// Format: one line per item, name SEPARATOR value ('=' unless set). Lines end
// with CR LF on disk (text mode); LF alone is read too. A value with line
// feeds continues on lines that begin with one TAB. A '#' that is first on a
// line, or comes right after a blank or TAB, before the first separator makes
// the line a comment; in a value, TAB '#' starts a note that is not read.
//
// Every read and write runs under the lock file (path + ".lk"); a write goes
// to path + ".bk" first and reaches the file only by a rename.
#pragma once
#include <cstdint>
#include <string>

#include "util/comfile.h"
#include "util/comlock.h"

class WQioObj;
class WQString;

class WQFileIO {
public:
    static constexpr int kNullObject = -1;
    static constexpr int kOpenFailed = -10;
    static constexpr int kBadPath = -11;
    static constexpr int kWriteError = -12;
    static constexpr int kRenameFailed = -13;
    static constexpr int kReadLockFailed = -14;
    static constexpr int kWriteLockFailed = -15;
    static constexpr int kNotFound = -16;
    static constexpr int kBusy = -17;
    static constexpr int kExists = -18;
    static constexpr int kReadWhileBusy = -19;
    // Write: an item that a read would not give back as it stands (see
    // Write); nothing is written.
    static constexpr int kNotReadBack = -21;

    // Bytes of a path buffer, the zero byte included; path + ".lk" and
    // path + ".bk" must fit.
    static constexpr int kPathSize = 1024;

    WQFileIO() = default;
    WQFileIO(const WQFileIO&) = delete;
    WQFileIO& operator=(const WQFileIO&) = delete;
    virtual ~WQFileIO();

    // Reads obj's file into obj. allowBusy: try the lock once and read even
    // when it is busy (then -19). keepLock: hold the lock after the call.
    // keepHash: TAB '#' notes stay in the values.
    virtual int Read(WQioObj* obj, bool allowBusy = false, bool keepLock = false, bool keepHash = false);
    // Writes obj's items to obj's file. failIfExists: -18 when it exists.
    // An item that a read would not give back as it stands (a name that
    // would split, read as a comment or a continuation, or lose a trailing
    // blank, TAB or CR; a value line that would lose one, or a TAB note)
    // gives kNotReadBack and an error-log line naming the item, before anything
    // is locked or written. A CR LF in a value is its line end and reads
    // back as the LF.
    // When the write lock fails (-15, -17), errno is the system's error of
    // the failing call (comLockFileSystemError).
    virtual int Write(WQioObj* obj, bool keepLock = false, bool failIfExists = false);
    // Takes the write lock only (held until released or destroyed); errno
    // after a failure as Write leaves it.
    virtual int Lock(WQioObj* obj);
    // Removes obj's file under the write lock; removeLock: the lock file too.
    virtual int Delete(WQioObj* obj, bool keepLock = false, bool removeLock = false);
    virtual void SetSeparator(char c);
    // Removes trailing blanks, TABs, CRs and LFs in place (null allowed).
    virtual void TrimRight(char* text);

    bool HoldsLock() const { return lock_.IsHeld(); }
    void ReleaseLock();

    int32_t retry = 3;      // tries to take the lock file
    int32_t sleepSec = 2;   // seconds between tries
    uint8_t lockMode = 0;   // non-zero: writers take the sharing write lock
    int32_t readResult = 0; // -19 after a read that went on although busy
    uint8_t noLock = 0;     // non-zero: Read takes no lock
    char separator = '=';

private:
    int TakeWriteLock(const char* lockPath);
    // Read's lock on path + ".lk"; with allowBusy one try, and a busy lock
    // lets the read go on with readResult -19.
    int TakeReadLock(const char* path, bool allowBusy);
    // The file's text, line by line through ParseLine.
    int ParseText(WQioObj* obj, const std::string& text, bool keepHash);
    // kNotReadBack, and the error-log line that names it, for the first
    // item that a read would not give back as it stands; else 0.
    int CheckItems(WQioObj* obj, const char* path) const;
    // Write's text of obj's items, before text mode.
    std::string FormatItems(WQioObj* obj) const;
    // Renames the written backup onto path.
    int ReplaceWithBackup(const char* backup, const char* path);
    // Continuation lines gather in *pending and reach the last item in one
    // AppendToLast before the next item or at the end: appended one by one,
    // each line would copy the whole value so far, and a file of many short
    // continuation lines would take time quadratic in its size.
    int ParseLine(WQioObj* obj, char* line, bool keepHash, WQString* section, std::string* pending);

    ComLock lock_;  // closed with this object at the latest
};
