// An on/off switch ("1"/"0") with a remembered default: while the value is
// empty, Get reports the saved default, which is how a record writes the
// default of a switch that was never set.
#pragma once
#include "data/cq5flag.h"

class CyubUseFlg : public CQ5FlgStr {
public:
    CyubUseFlg();
    ~CyubUseFlg() override;

    // The value's text, or the saved default's while the value is empty.
    const char* Get() const override;
    // "on" -> "1", "off" -> "0"; "1", "0" and "" are stored as they are (a
    // null text stores ""). Anything else resets the value to "1" and gives
    // -10007.
    int Set(const char* text) override;
    // Sets "1".
    void Clear() override;
    // "on" when the value itself is "1", else "off".
    const char* GetName() const override;

    // Makes the current value the saved default.
    int SaveDefault();
    const char* GetSavedDefault() const { return savedDefault_.Get(); }

protected:
    CQ5FlgStr savedDefault_;
};

// Turns a switch off and makes "off" its saved default; for switches whose
// default is off, called right after construction. -99 for no switch.
int cyubtypeSetOff(CyubUseFlg* flag);
