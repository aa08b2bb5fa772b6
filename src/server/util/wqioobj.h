// WQioObj: the interface of every file-backed object, and WQioObjList, its
// name/value list with a file path. WQFileIO (util/wqfileio.h) moves such an
// object to and from its key=value file.
#pragma once
#include <memory>

class WQNVList;
class WQString;

class WQioObj {
public:
    WQioObj() = default;
    WQioObj(const WQioObj&) = delete;
    WQioObj& operator=(const WQioObj&) = delete;
    virtual ~WQioObj();

    // Copies the file path into out (outSize bytes with the zero byte).
    virtual int GetPath(char* out, int outSize) = 0;
    // Sees every line the reader reads before it is parsed; may rewrite the
    // section text handed to SetValue. 1 skips the line, another non-zero
    // code stops the read. Default: 0.
    virtual int LineHook(const char* line, WQString* section);
    // Receives one item read from the file (value may be null).
    virtual int SetValue(const char* name, const char* value, const char* section) = 0;
    // The item at index for the writer; a non-zero result ends the items.
    virtual int GetItem(int index, const char** name, const char** value, const char** section) = 0;
    // Appends a continuation to the last item's value. Default: 0.
    virtual int AppendToLast(const char* text);
};

class WQioObjList : public WQioObj {
public:
    static constexpr int kNullArgument = -1;
    static constexpr int kNoMemory = -2;
    static constexpr int kNoItem = -7;
    static constexpr int kNoPath = -11;
    static constexpr int kNoSuchItem = -20;
    // Bytes of the path buffer, its zero byte included.
    static constexpr int kPathSize = 1024;

    WQioObjList();
    ~WQioObjList() override;

    int GetPath(char* out, int outSize) override;
    int SetValue(const char* name, const char* value, const char* section) override;
    // name and value point into the list; section is never set.
    int GetItem(int index, const char** name, const char** value, const char** section) override;
    int AppendToLast(const char* text) override;

    // path = dir + "/" + name ('/' left out when dir ends with one); with no
    // or an empty dir, path = name. -1 for a null name or a path too long.
    virtual int SetPath(const char* name, const char* dir);
    // The number of items named exactly name. When there is at least one,
    // *out is a new malloc'd array of their values in item order, ending
    // with a null entry (an item without a value gives ""); the caller
    // frees the array with free(), not the values. -1 null argument, -2
    // memory.
    virtual int FindAll(const char* name, const char*** out);

    // The item's value becomes value + text. -7 no such item; -2 when the
    // item has no value or memory runs out.
    int AppendToValueAt(int index, const char* text);

    // The item list; null before the first SetValue.
    WQNVList* List() { return list_.get(); }
    const char* Path() const { return path_; }

private:
    std::unique_ptr<WQNVList> list_;
    char path_[kPathSize] = {0};
};
