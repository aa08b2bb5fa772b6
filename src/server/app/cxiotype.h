// The menu colour of a user's screen: a two-letter code, "bl" (blue) unless set.
#pragma once
#include "data/cq5flag.h"

class CXioMenuColorFlg : public CQ5FlgStr {
public:
    CXioMenuColorFlg();
    ~CXioMenuColorFlg() override;

    // Takes a colour word ("blue", "green", "orange", "pink", "red", "black")
    // or its code ("bl", "gn", "or", "pk", "rd", "bk"); "" is stored empty.
    // Anything else resets the value to "bl" and gives -10007.
    int Set(const char* text) override;
    // Sets "bl".
    void Clear() override;
    // The colour word of the code; a value that is no colour is first reset to
    // "bl" and "blue" is returned.
    virtual const char* GetLongName();
};
