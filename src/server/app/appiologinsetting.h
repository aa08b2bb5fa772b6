// AppIoLoginSetting: the login and password-policy settings, the one row of
// TM_LOGIN_SETTING: the login kind, whether passwords may be saved, how many
// old passwords are remembered, the minimum length and the minimum counts of
// digits, capitals, small letters and symbols, how many characters a new
// password must change, the characters a password may not hold, and the
// password-reissue switch.
//
// Like the system settings record it has no key: its SELECT reads the first
// row, and its UPDATE of the one row (a locked update, or an insert into an
// empty table: CQ5DataIO::BeginChange, CQ5DataIO::UpdateOrInsert) is a
// whole-table write the record marks as intended. The application object
// loads it on first use and accepts an empty table (-110).
//
// The password rules count bytes, not characters: an empty count is no
// requirement, and bytes from 0x80 up (the bytes of non-ASCII characters)
// are never digits, letters or symbols. CheckPassword changes no member.
#pragma once
#include "app/apptype.h"
#include "app/cyubtype.h"
#include "data/cq5flag.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class AppIoLoginSetting : public CQ5Object {
public:
    // A count above this is refused by CheckMax100.
    static constexpr int kMaxCount = 100;

    AppIoLoginSetting();
    ~AppIoLoginSetting() override;

    // Form names (any case): login_kind, pass_save_kind, pass_remember and
    // pass_prohibited_characters through the member's Set; the five credits
    // and pass_different_modify through Set, then CheckMax100. 0, -99 for a
    // null name, -70 for an unknown one (allow_reissue_pass and
    // reissue_pass_valid_hour among them), or the value's code.
    int SetField(const char* name, const char* value) override;
    void ClearFields() override;
    // "TM_LOGIN_SETTING".
    int SetTable(CQ5DataDB* statement) override;
    // login_kind .. pass_prohibited_characters in table order;
    // allow_reissue_pass only when it holds a value; never
    // reissue_pass_valid_hour.
    int BindColumns(CQ5DataDB* statement) override;
    // -110 / -50 / a database failure of login_kind are returned; the other
    // columns are read as stored, their results ignored.
    int ReadFrom(CQ5DataDB* statement) override;

    // 0 when newPassword meets the policy, else the code of the first rule
    // it breaks (appcodes.h), in this order: length (-1059 empty, -1057
    // short), digits (-1063), capitals (-1064), small letters (-1065),
    // symbols (-1066), prohibited characters (-1058), changed characters
    // (-1068).
    // oldPassword may be null.
    virtual int CheckPassword(const char* newPassword, const char* oldPassword);
    // How many passwords the history keeps: pass_remember, 0 when empty.
    virtual int GetRemember();
    virtual int CheckMinLength(const char* password);
    // 0 when text holds at least minimum bytes in low..high (a minimum of 0
    // always passes), else -1 (also for a null text).
    virtual int CountInRange(const char* text, char low, char high, int minimum);
    virtual int CheckDigits(const char* password);
    virtual int CheckUpper(const char* password);
    virtual int CheckLower(const char* password);
    // Symbols: '!'..'/', ':'..'@', '['..'`' and '{'..'~' (not the blank).
    virtual int CheckSymbols(const char* password);
    virtual int CheckProhibited(const char* password);
    // The bytes of the new password that occur nowhere in the old one.
    virtual int CheckDifferent(const char* newPassword, const char* oldPassword);
    // A value whose integer is above 100 is cleared: -1055.
    virtual int CheckMax100(CQ5Int* value);

    const CQ5LoginFlg& LoginKind() const { return login_kind_; }
    const CyubUseFlg& PassSaveKind() const { return pass_save_kind_; }
    const CyubUseFlg& AllowReissuePass() const { return allow_reissue_pass_; }
    const AppIntPositive& PassRemember() const { return pass_remember_; }
    const AppIntPositive& PassRequisiteMin() const { return pass_requisite_min_; }
    const AppIntPositive& PassDigitCredit() const { return pass_digit_credit_; }
    const AppIntPositive& PassUpperCredit() const { return pass_upper_credit_; }
    const AppIntPositive& PassLowerCredit() const { return pass_lower_credit_; }
    const AppIntPositive& PassOtherCredit() const { return pass_other_credit_; }
    const AppIntPositive& PassDifferentModify() const { return pass_different_modify_; }
    const CQ5ShortStr& PassProhibitedCharacters() const { return pass_prohibited_characters_; }
    const AppIntPositive& ReissuePassValidHour() const { return reissue_pass_valid_hour_; }

protected:
    // One of the rules on a range of bytes: CountInRange with the count's
    // integer; a failure is logged at line and becomes code.
    int RangeRule(const char* password, char low, char high, const CQ5Int& count, int line, int code);

    CQ5LoginFlg login_kind_;
    CyubUseFlg pass_save_kind_;
    CyubUseFlg allow_reissue_pass_;
    AppIntPositive pass_remember_;
    AppIntPositive pass_requisite_min_;
    AppIntPositive pass_digit_credit_;
    AppIntPositive pass_upper_credit_;
    AppIntPositive pass_lower_credit_;
    AppIntPositive pass_other_credit_;
    AppIntPositive pass_different_modify_;
    CQ5ShortStr pass_prohibited_characters_;
    AppIntPositive reissue_pass_valid_hour_;
};
