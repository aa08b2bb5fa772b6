// WQString: the byte-string object of every layer (UTF-8, zero-terminated).
#pragma once
#include <cstddef>

class WQString {
public:
    WQString();
    explicit WQString(int fixedSize);
    WQString(const WQString&) = delete;
    WQString& operator=(const WQString&) = delete;
    virtual ~WQString();

    virtual const char* Get() const;
    virtual int SetN(const char* src, int len);
    virtual int Set(const char* text);
    virtual int SetFit(const char* src, int maxBytes, const char* suffix);
    virtual int SetCut(const char* src, int maxChars, const char* suffix, bool wideAsOne);
    virtual bool IsEmpty() const;
    virtual void Clear();

    int Append(const char* text);
    int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int FixedSize() const { return fixedSize_; }
    size_t Length() const;

    static constexpr int kNoMemory = -2;
    static constexpr int kTooLong = -30;

private:
    // Makes sure the buffer holds at least need bytes; the current text is kept
    // only when keep is true. Returns false on memory failure (buffer untouched).
    bool Reserve(size_t need, bool keep);

    char* buf_ = nullptr;
    size_t cap_ = 0;         // bytes allocated in buf_ (growing mode)
    int fixedSize_ = 0;
    char empty_[1] = {0};
};

// Where the UTF-8 cut rule puts a cut of text at byte position p.
size_t wqUtf8CutPosition(const char* text, long p);
