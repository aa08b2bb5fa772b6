// ComLock: the one owner of a lock handle of the lock helpers (comfile.h).
// Destroying it closes the handle, which releases the lock; the lock file
// stays on disk. It never closes a handle twice.
#pragma once
#include "util/comfile.h"

class ComLock {
public:
    ComLock() = default;
    ComLock(const ComLock&) = delete;
    ComLock& operator=(const ComLock&) = delete;
    ~ComLock() { Reset(); }

    bool IsHeld() const { return handle_ != kComInvalidLock; }

    // Closes the handle held so far (if any) and holds handle instead; a
    // handle that could not be taken (kComInvalidLock) leaves none held.
    // errno is left as it was when no handle is closed.
    void Reset(ComLockHandle handle = kComInvalidLock) {
        if (handle_ != kComInvalidLock && handle_ != handle) comLockFileClose(handle_);
        handle_ = handle;
    }

private:
    ComLockHandle handle_ = kComInvalidLock;
};
