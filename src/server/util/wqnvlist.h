// WQNVList: ordered name/value list behind every key=value file object,
// the configuration list and the language and time-zone lists.
#pragma once
#include <cstddef>

class WQNVList {
public:
    struct Item {
        char* name = nullptr;
        void* value = nullptr;
        size_t len = 0;  // bytes of an own copy; what a taken pointer was given with
    };

    static constexpr int kNoArray = -4;
    static constexpr int kBadArgument = -5;
    static constexpr int kNoMemory = -6;
    static constexpr int kNoItem = -7;
    static constexpr int kInitialCapacity = 128;

    WQNVList();
    WQNVList(const WQNVList&) = delete;
    WQNVList& operator=(const WQNVList&) = delete;
    virtual ~WQNVList();

    virtual int Release();
    virtual int ReInit();
    virtual int InsertAt(const char* name, const void* value, int len, int index, bool take);
    virtual int Add(const char* name, const void* value, int len);
    virtual int AddStringTake(const char* name, char* text);
    virtual int AddString(const char* name, const char* text);
    virtual int SetValueNamed(const char* name, const void* value, int len);
    virtual int SetValueAt(const void* value, int len, int index);
    virtual int DeleteNamed(const char* name);
    virtual int DeleteAt(int index);
    virtual int Find(const char* name, void** value);
    virtual int FindNoCase(const char* name, void** value);
    virtual int GetName(int index, const char** out);
    virtual int GetValue(int index, void** out);
    virtual int Grow();
    virtual void* AllocValue(size_t n);
    virtual void FreeValue(void* value);
    virtual void* Concat(const char* a, const char* b);
    virtual size_t Length(const char* text);
    virtual WQNVList* Clone();
    virtual Item** Init(int n);
    virtual void FreeItem(Item* item);
    virtual int NewItem(Item** out, const char* name, const void* value, int len, bool take);
    virtual int ReplaceValue(Item* item, const void* value, int len);

    int Count() const { return count_; }
    int Capacity() const { return capacity_; }
    bool HasArray() const { return items_ != nullptr; }

    // Text lookups: the value as a zero-terminated text, or nullptr when absent.
    const char* FindText(const char* name);
    const char* ValueTextAt(int index);
    const char* NameAt(int index);
    // The item at index (name, value and the value's length), or nullptr.
    const Item* ItemAt(int index) const;

protected:
    // Gives the item at index a copy of name (the value stays): 0, -7 out of
    // range, -6 memory (the old name kept).
    int RenameAt(int index, const char* name);
    // Deletes every item through the (possibly overridden) FreeValue; a
    // subclass that stores objects calls this from its own destructor.
    void DeleteAllItems();

private:
    int FindWith(const char* name, void** value, bool noCase);

    int capacity_ = 0;
    int count_ = 0;
    Item** items_ = nullptr;
};
