// CQ5User: the user record of the suite, one row of TM_USER, read alone or
// joined with TM_GROUP (the main group's name and organisation code), with
// the groups the user belongs to, the stored password, the login-failure
// counter and the user's image as an attachment (TM_ATTACH_USER, kind
// "user"; attachments are off: a read takes only their number).
//
// Reading: by id (LoadById), by login id (Load, with the login key set) or
// by e-mail (LoadByEmail). Unless the state check is off, only active users
// (user_state "0") are found. A full record reads every column and the
// user's groups; a record read without the full-record flag and without the
// group join reads neither its login id, its e-mail nor its password.
//
// Writing: InsertUser, UpdateUser (against the stored row, locked with
// SELECT ... FOR UPDATE), DeleteUser (logical: state "1", login id
// released), ChangePassword, and single UPDATE statements for the main
// group, the suspension, the failure counter and the last login. Every write
// runs in the caller's transaction, which commits or rolls back, except that
// a counted failed login (CheckLoginLock) is committed at once,
// UpdateLoginLastTime outside a transaction commits itself, and a lock check
// of a caller without transaction control decides in a transaction of its
// own, ended before it returns (GetLoginLockState).
//
// Lookup columns: login_id_check is the login id as a uid (lower case), or
// "*" + the id without login id; email_check (maintained only with the
// e-mail check on) is the lower-cased e-mail, or "*" + the id. The table
// keeps both unique, so a taken login id or e-mail shows as a duplicate.
// The "*" form is no e-mail: LoadByEmail refuses a key that begins with "*".
// A login id may hold inner blanks but none at its ends, which the check
// column would keep apart from the same id without them (an id stored so
// before keeps working as long as it stays unchanged).
//
// Passwords: pass_ holds the stored form as read (the plain text enciphered
// with the storedpwdpass phrase) unless SetField("pass") gave a new plain
// password; the placeholder of fifteen asterisks keeps the stored password.
// A write stores only a password given through SetField: one that was only
// read stays as the row holds it, however old the record.
// Some users have no password (pass_ empty or NULL): bots and assistants
// never, and users inserted without one until they are given one. They
// match no password at all. A stored form that deciphers to no password
// (nothing, or bytes with a zero byte) matches none either.
// No password, stored form or pass phrase is ever written into a
// diagnostic, trace or com-log line: a stored form reaches the server only
// as a numbered statement parameter, never as the first one (which the
// trace writes).
//
// The login key and the e-mail key, the main group and the mode flags
// (update groups, no state check, group join, e-mail check) survive Clear;
// every column member does not. A key serves the one load it was set for:
// Load and LoadByEmail empty both keys when they end, so the loads and
// writes by id that follow on the same object are by id alone.
//
// GetKeyColumn of this class names the login-key column ("login_id"); the
// statements' key column stays the record base's "id".
//
// Diagnostic units: "cq5user" (members, form fields, binding, reading,
// insert, update, delete, password changes), "cq5user_z" (locale, rights,
// lock state, stored password, checks, group list), "cq5user_sql" (the
// hand-written UPDATE statements), "cq5user_db" (select list, group loading
// and memberships) and "..\optcom\cxiouserid" (key binding and id lookups).
#pragma once
#include <memory>
#include <string>

#include "app/apptype.h"
#include "app/cq5group.h"
#include "app/cq5groupitems.h"
#include "app/cxioobjattach.h"
#include "data/cq5date.h"
#include "data/cq5flag.h"
#include "data/cq5number.h"
#include "data/cq5string.h"
#include "optcom/cxiouserid.h"
#include "util/compwd.h"

class AppIoIndexPassChangeLog;
class CQ5DataDB;
class CQ5DataIO;
class CQ5Index;
class WQString;

class CQ5User : public CXioObjAttach {
public:
    static constexpr char kTable[] = "TM_USER";
    static constexpr char kGroupTable[] = "TM_GROUP";
    static constexpr char kAttachTable[] = "TM_ATTACH_USER";
    static constexpr char kAttachKind[] = "user";
    static constexpr char kLoginKeyColumn[] = "login_id";
    // A form shows this for the password and sends it back: the stored
    // password stays.
    static constexpr char kPasswordPlaceholder[] = "***************";
    // user_state
    static constexpr char kActive[] = "0";
    static constexpr char kDeleted[] = "1";
    static constexpr char kDeletedToo[] = "2";
    static constexpr char kSuspended[] = "3";
    // The joined table text holds at most this many bytes.
    static constexpr int kTableTextSize = 1024;
    // A stored form of this many characters or more is never deciphered.
    static constexpr int kStoredReadLimit = 768;
    // The failure counter's column holds 0 .. 99.
    static constexpr int kMaxLoginFailures = 99;

    CQ5User();
    ~CQ5User() override;

    // ---- the record protocol ----
    int SetField(const char* name, const char* value) override;
    int LoadById(const char* idText) override;
    // The load by login id: the login key must be set (-99); emptied again
    // when the load ends.
    int Load() override;
    // name_, the word "comdatanothing" when empty.
    const char* GetDisplayName() const override;
    void ClearFields() override;
    int SetTable(CQ5DataDB* statement) override;
    int SetWhere(CQ5DataDB* statement) override;
    int AfterRead(CQ5DataDB* statement) override;
    int BindColumns(CQ5DataDB* statement) override;
    int ReadFrom(CQ5DataDB* statement) override;
    int SelectColumns(CQ5DataDB* statement) override;
    // name_ is not empty.
    bool IsValid() const override;
    int BindKey(CQ5DataDB* statement, const CQ5Id* idValue) override;
    int ValidateForWrite(CQ5DataDB* statement) override;
    int SetAttachTable(CQ5DataDB* statement) override;
    // The user keeps one image: the first attachment is replaced, or the
    // file appended when there is none; the index is not used.
    int AddFile(const char* path, const char* logical, const char* mime, int index) override;
    // The sizes stay as they are: 0.
    int RecountSizes(const char* directory) override;
    const char* AttachKind() const override;

    // ---- writes (cq5user.cpp, cq5user_z.cpp, cq5user_sql.cpp) ----
    // Inserts the user with a fresh id, then the memberships. retype (when
    // given) must equal the password given; operator may be null.
    virtual int InsertUser(const char* retype, CQ5User* op);
    // Updates the user of that id against the stored row; with
    // updateGroups the memberships follow the group list.
    virtual int UpdateUser(const char* idText, const char* retype, CQ5User* op, bool updateGroups);
    // The logical delete: state "1", the login id released.
    virtual int DeleteUser(const char* idText, CQ5User* op);
    // Stores a new password for the user of that id.
    virtual int ChangePassword(const char* idText, const char* newPassword, const char* retype);
    // The load by e-mail (lower-cased). An empty key (-10006) and one that
    // begins with "*" (-10007: the lookup column's form for a user without
    // e-mail) are refused before any statement.
    virtual int LoadByEmail(const char* email);
    virtual int BindPersonal(CQ5DataDB* statement);
    virtual int ReadPersonal(CQ5DataDB* statement);
    // 0 without operator (the suite's own set-up), for an administrator, or
    // for the user himself where a stored record is edited; -10008
    // otherwise. Without a stored record (an insert) only an administrator
    // may: the form record's id is replaced by a fresh one. An operator
    // record that holds no id is no administrator, whatever its level.
    virtual int CheckEditRight(CQ5User* op, CQ5User* oldRecord, CQ5User* newRecord);
    virtual int UpdatePwdModDate(CQ5User* oldRecord);
    virtual int UpdateGroupMembers(const char* idText, const CQ5Index* oldGroups);
    // Deletes the user's data and file directories.
    virtual int DeleteUserFolders(const char* idText);
    virtual int SetMainGroup();
    // The login user is an administrator and not the user of that id.
    virtual bool IsAdminForOther(const char* userId);
    virtual int BindLocale(CQ5DataDB* statement);
    virtual int ReadLocale(CQ5DataDB* statement);
    virtual bool IsActive() const;
    // The memberships, read once between two loads.
    virtual int LoadGroups();
    // suspend "1": state "0" -> "3"; any other flag: "3" -> "0".
    virtual int SetSuspended(const char* idText, const char* suspend);
    virtual int CheckLoginId();
    virtual int PrepareWrite();
    virtual int SetLoginIdCheckFromId();
    // Counts a failed login: the attempts left (0 when the user is now
    // locked), 0 without a lock rule, or -1061 / -1062 while locked. The
    // caller's transaction is rolled back; the failure is decided on the
    // stored row again, counted and committed. -1069 when the check before
    // the count had to give way (see the login turn below): the failure is
    // counted all the same, the caller's work rolled back first. -1069 with
    // nothing counted where the count itself gives way: an attempt not let
    // in by a check (no turn kept for it) whose session keeps another
    // user's turn is counted only where this user's turn is free. Should
    // the count fail otherwise (a time-out), its own code is returned:
    // nothing was counted.
    virtual int CheckLoginLock();
    // The limit, 0 without a lock rule, or -1061 / -1062, decided on the
    // stored row, read and locked (SELECT ... FOR UPDATE) in the caller's
    // transaction, whatever this record loaded; the record's counter and
    // failure time take what was read. An expired lock, and with reset a
    // counter below the limit, is reset in that transaction. A reset made
    // inside a savepoint is undone with it by a ROLLBACK TO.
    // Without transaction control (comDBSetAutoCommit off) the row is read
    // and decided in a transaction of the check's own, with automatic
    // transactions on, ended before this returns (what it reset kept) and
    // automatic transactions off again: the caller's own statements go on
    // committing themselves.
    //
    // The login turn. Attempts on one user take their turns, so that no
    // password is checked while another attempt's failure may still be
    // counted: the user's turn (an advisory lock of the session) is taken
    // before the row is read, and the limit is returned only to an attempt
    // that holds it. When this returns the limit without reset (the attempt
    // is let in: its password is checked next) the connection keeps the
    // turn until the attempt is decided: CheckLoginLock, UpdateLoginLastTime
    // (through any record of the connection), the caller's comDBCommit or
    // comDBRollback, or the close or loss of the session. In the caller's
    // transaction every other outcome keeps the turn until that transaction
    // ends, wherever it ends (the caller's own end, a give-way, or the
    // rollback or commit of a count or stamp); without transaction control
    // it is let go at once. No other end of a transaction on the connection
    // (the checks, counts and stamps of other users) ends a kept turn.
    //
    // One rule keeps the attempts apart: where a wait could close a circle
    // through the lock's own locks, the caller gives way instead of
    // waiting: -1069 (kLoginLockDeadlock), its transaction rolled back
    // (without transaction control nothing is), the turns of its attempts
    // already let in kept, each until that attempt is decided, no password
    // checked for it and nothing counted for this check; the caller retries
    // the login. That is:
    // - a session that keeps any user's turn never waits for another
    //   user's turn or for a marked count: it takes a turn only where it is
    //   free, and gives way where it would wait;
    // - a session that keeps none waits for the turn in line, unless the
    //   turn's holder already waits for it (for its row, another row or
    //   any other lock it holds), or holds another user's turn too while
    //   the caller may hold rows (its transaction has an id): that other
    //   attempt's count could come to wait for a row of the caller's after
    //   the server's deadlock check of the caller's wait has passed;
    // - the holder of a turn whose password was checked counts where the
    //   row is free; where another transaction holds it, it marks the count
    //   and lets the turn go before it waits for the row, so that a caller
    //   holding the row and waiting for the turn cannot close a circle with
    //   it. Whoever gets the turn while the mark is held lets it go again:
    //   a caller that may hold rows (its transaction has an id) or keeps a
    //   turn gives way, one that holds nothing waits for the count to end
    //   and takes its place in line again. The count never runs without
    //   the turn or the mark;
    // - a deadlock that the server breaks in the lock's statements (a
    //   circle through rows of the callers' own, formed while they wait)
    //   answers -1069 with the give-way, except in a count, whose wait is
    //   made again, the mark kept, within the statement time-out from the
    //   count's start.
    // A password that was checked in its turn is thus always counted, and
    // no more passwords than the limit are checked; a wait for the turn
    // ends only with the turn, a give-way or the statement time-out's code.
    // Left as it is:
    // - a count that waits for the user's row behind a transaction that
    //   holds it longer than the statement time-out gives up with the
    //   time-out's code (-1000010), and nothing is counted: the caller is
    //   told an error, never success. That includes, for a failure not let
    //   in by a check, a row holder that waits for a turn this session
    //   keeps and whose own deadlock check passed before the count came to
    //   wait: the server breaks each of the count's waits, made again until
    //   the holder's wait ends;
    // - a password is checked before its failure is counted, so a caller
    //   whose own process dies between the two is never counted.
    virtual int GetLoginLockState(bool reset);
    // Counter 0, failure time empty. Not unconditional: only an expired
    // lock of the row as stored now (-110 otherwise); a deadlock met in
    // reading the row gives way (-1069).
    virtual int ResetLoginFailures(const char* idText, bool unconditional);
    virtual int IncrementLoginFailures();
    // The login-key column, "login_id".
    virtual const char* GetKeyColumn() const;
    virtual int GetThumbnailUrl(WQString* out, bool thumbnail);
    // plain (null: "") equals the user's password. A user without password
    // (an empty pass_) matches nothing, the empty text included: bots and
    // assistants never have one, and a user may be inserted without one,
    // to receive it later.
    virtual bool CheckPassword(const char* plain);
    // stored equals the user's password in its stored form.
    virtual bool ComparePassword(const char* stored);
    // The stored form: -1012 for a plain password of 256 bytes or more,
    // -1011 without a usable storedpwdpass (none, or not 16 bytes).
    virtual int GetStoredPassword(CQ5String* out);
    virtual int PasswordTooLong();
    virtual int GetPlainPassword(CQ5String* out);
    virtual bool IsLoginLocked();
    virtual bool IsDeleted() const;
    // -5214 when the operator changes his own level.
    virtual int CheckLevelChange(CQ5User* op, CQ5User* oldRecord);
    // A new password history list (the caller releases it).
    virtual AppIoIndexPassChangeLog* NewPassChangeLog();
    // Deletes a record through its virtual destructor (null is ignored).
    virtual void ReleaseObject(CQ5Object* record);
    virtual int MarkDeleted();
    virtual void ReleaseGroups();
    virtual int AddPassChangeLog(CQ5User* oldRecord);
    virtual int CheckPasswordPolicy(CQ5User* oldRecord);
    // The code of a duplicate-key failure: -1007, -1013 or -1014.
    virtual int DuplicateReason();
    virtual int EnsureGroups();
    virtual bool HasGroups() const;
    virtual int AddGroup(const char* groupId);
    virtual int SetGroupsFull(bool full);
    virtual void SetGroupsNameMode(bool fullPath);
    // Outside a transaction: the open transaction committed first, the stamp
    // then committed on its own, and the caller's transaction control as it
    // was. The turn that a lock check kept for the user's attempt ends here
    // either way, before the stamp.
    virtual int UpdateLoginLastTime(const char* idText, bool inTransaction);
    virtual int SetEmailCheck();
    virtual int BindLoginKey(CQ5DataDB* statement);
    virtual int ReadIdByLoginKey(CQ5DataDB* statement);
    virtual int BindEmailKey(CQ5DataDB* statement);
    virtual int ReadIdByEmailKey(CQ5DataDB* statement);

    // The locale fields of SetField: "time_zone_id" and "language_id" must
    // be known to the application object (-908, -907), "DST".
    int SetLocaleField(const char* name, const char* value);

    // ---- members ----
    const CQ5MiddleStrH& Name() const { return name_; }
    const CQ5ShortStr& LoginId() const { return login_id_; }
    const CQ5UidStrDB& LoginIdCheck() const { return login_id_check_; }
    const CQ5LongStr& Email() const { return email_; }
    const CQ5LongStr& EmailCheck() const { return email_check_; }
    const CQ5LevelFlg& Level() const { return level_; }
    // The main group's id ("" for none).
    CQ5Id& MainGroup() { return main_group_; }
    const CQ5Id& MainGroup() const { return main_group_; }
    const CQ5LongStr& Pass() const { return pass_; }
    const AppIntPositive& LoginFailures() const { return login_failures_; }
    const CQ5DateTimeStr& LoginFailTime() const { return login_fail_time_; }
    const CQ5MiddleStr& OtherName() const { return other_name_; }
    const CQ5ShortStr& PhoneNumber() const { return phone_number_; }
    const CQ5DateTimeStr& PwdModDate() const { return pwdmoddate_; }
    AppUserStsFlg& UserState() { return user_state_; }
    const AppUserStsFlg& UserState() const { return user_state_; }
    const CQ5ShortStr& TimeZoneId() const { return time_zone_id_; }
    CQ5ShortStr& LanguageId() { return language_id_; }
    const CQ5ShortStr& LanguageId() const { return language_id_; }
    const AppDstMin& Dst() const { return dst_; }
    const ZGenderFlg& Gender() const { return gender_; }
    const CQ5DateStr& Birthday() const { return birthday_; }
    const CQ5DateTimeStr& LoginLastTime() const { return login_last_time_; }
    const CQ5ConstIDStr& OrganizationCode() const { return organization_code_; }
    const CQ5Group& MainGroupRecord() const { return mainGroup_; }
    // The groups the user belongs to, or null before first use.
    CQ5GroupItems* GroupList() { return groupList_.get(); }
    const CQ5GroupItems* GroupList() const { return groupList_.get(); }

    // The lookup keys: set the login key before each Load.
    CQ5LongStr& LoginKey() { return keys_.LoginKey(); }
    const CQ5LongStrH& EmailKey() const { return keys_.EmailKey(); }

    // ---- modes ----
    bool IsPasswordSet() const { return passwordSet_; }
    bool IsLoginIdChanged() const { return loginIdChanged_; }
    bool IsEmailChanged() const { return emailChanged_; }
    void SetUpdateGroups(bool on) { updateGroups_ = on; }
    bool UpdatesGroups() const { return updateGroups_; }
    void SetNoStateCheck(bool on) { noStateCheck_ = on; }
    bool HasNoStateCheck() const { return noStateCheck_; }
    // SELECTs read TM_USER joined with the main group.
    void SetJoinGroup(bool on) { joinGroup_ = on; }
    bool JoinsGroup() const { return joinGroup_; }
    void SetUseEmailCheck(bool on) { useEmailCheck_ = on; }
    bool UsesEmailCheck() const { return useEmailCheck_; }

protected:
    // A password in plain text for the time of a check, wiped when it goes:
    // the given plain password, or the one deciphered into pwd.
    struct PlainPassword {
        const char* text = nullptr;
        comPwdEx pwd;
        const char* Text() const { return text ? text : pwd.GetPlain(); }
    };
    // The plain password: the one given, or the stored form deciphered
    // (-62 for a stored form of 768 characters or more, -10 when it cannot
    // be deciphered; an empty form is the empty password).
    int PlainOf(PlainPassword* out) const;
    // pass_ holds the placeholder.
    bool IsPlaceholder() const;
    // A login id with a blank at either end would be a second user beside
    // the one without it (the check column keeps trailing blanks): -1006,
    // unless the stored record holds that very id.
    int CheckLoginIdEnds(const CQ5User* oldRecord) const;
    // pass_ := text without the character limit: a stored form as read may
    // be longer than a plain password may be.
    int CopyStoredForm(const char* text);
    // The reporting places of ReadStoredRow.
    struct StoredRowLines {
        int setId;
        int begin;
        const char* beginFormat;
        int read;
        int deleted;
    };
    // Locks the stored row of the user of that id and reads it into target
    // (this record or the old record of an update): -110 for a deleted user.
    int ReadStoredRow(CQ5DataIO* io, const char* idText, CQ5User* target, const StoredRowLines& lines);
    // The checks of an update against the old record, then the password
    // date, history and policy.
    int CheckUpdate(CQ5User* op, CQ5User* oldRecord, bool updateGroups);
    // The result of an insert or update: a duplicate key becomes the
    // reason this record gives (DuplicateReason).
    int WriteOutcome(int code, int duplicateLine, int failedLine, const char* failedFormat);
    // SetId of the id of a single UPDATE (a copy of it into id), with the
    // line of a refused one.
    int TakeId(const char* idText, int line, std::string* id);
    // Empties the login key and the e-mail key: each serves one load.
    void ClearLookupKeys();
    // The state check of a load: true unless it is on and the user is not
    // active (then with the line).
    bool IsInService(int line) const;
    // A non-administrator editing his own record may not move himself
    // between groups nor change his main group: -10008.
    int CheckOwnGroupChange(CQ5User* op, CQ5User* oldRecord, bool updateGroups);
    // The old record of an update, from the application object's factory.
    CQ5User* NewOldRecord(int line);
    void ReleaseOldRecord(CQ5User* user);
    // The integers of the lock settings; false without settings.
    bool LockLimits(int* limit, int* minutes, int line);
    // The failure counter and time as the row holds them, read with the
    // row locked, with the row's version and the reading transaction.
    struct StoredLock {
        int failures = 0;
        std::string failTime;
        std::string version;      // xmin: changes with every change of the row
        std::string transaction;  // the reading transaction's id
    };
    // A reset of the failure counter made by GetLoginLockState in the
    // caller's transaction, with the row it replaced and the transaction id
    // that made it (the savepoint's own inside a savepoint). It stands only
    // while that work does: a later read drops it in another transaction,
    // and once a ROLLBACK TO has undone the savepoint that made it.
    struct HeldReset {
        bool held = false;
        StoredLock replaced;
        std::string writer;  // 64-bit id, as text; "" when it could not be read
    };
    // How the user's row is read: for a decision, waiting for the row (a
    // deadlock the server breaks is -1069); for a count, waiting for it (a
    // deadlock is kWaitBroken); or only when no other transaction holds it
    // (kRowHeld otherwise), where the turn is held.
    enum class RowRead { kDecide, kCount, kIfFree };
    // A row that another transaction holds (RowRead::kIfFree).
    static constexpr int kRowHeld = 1 << 30;
    // A wait of the lock's that the server broke as a deadlock's victim.
    static constexpr int kWaitBroken = (1 << 30) + 1;
    // Reads the user's row with SELECT ... FOR UPDATE inside the open
    // transaction (one begins when none is open); the record's counter and
    // failure time take what was read. -110 without such a row.
    int ReadStoredLock(StoredLock* row, RowRead how);
    // The lock state of the row as read: the limit, -1061 or -1062. An
    // expired lock (or, with reset, a counter below the limit) is reset,
    // only while the row is still as read (-110 when it is not).
    int DecideLockState(int limit, int minutes, bool reset, StoredLock* row);
    // Reads the row and decides, again while the row changed between the
    // two; with replay, first makes that reset again when the row is still
    // the one it replaced.
    int LockStateOfStoredRow(int limit, int minutes, bool reset, const HeldReset* replay, RowRead how);
    // LockStateOfStoredRow in the caller's transaction, or in one of the
    // check's own without transaction control (ended before it returns).
    int DecideOnStoredRow(int limit, int minutes, bool reset, RowRead how);
    // The reset of the counter as a compare-and-set on the row as read
    // (-110 when it changed); a made reset is held.
    int ResetIfUnchanged(const StoredLock& row);
    // The held reset is still in effect: the (sub)transaction that made it
    // has not been rolled back. False when that cannot be told.
    bool HeldResetStands();
    // After CheckLoginLock's rollback, with the user's turn held: the lock
    // decided again on the row (read where it is free, else waited for
    // with the count marked and the turn let go, see GetLoginLockState),
    // the failure counted and committed (not while locked until reset),
    // the turn or the mark let go. state takes the decision; the code of a
    // failure is returned. Waits are made again within the statement
    // time-out from start (TickCount).
    int CountFailure(const HeldReset& held, int* state, uint32_t start);
    // CountFailure, the user's turn taken first unless turn says it is held
    // already (-1069 where the session may not wait for it).
    int CountInTurn(const HeldReset& held, bool turn, int* state);
    // The user's turn for a decision: the one the connection keeps for this
    // attempt, or taken by the rule of GetLoginLockState: -1069 where the
    // caller gives way, kWaitBroken where the server broke its wait. Not
    // held after any result but 0.
    int TakeLoginTurn();
    void ReleaseLoginTurn();
    // The kept turn where the attempt goes on, or in the caller's
    // transaction (whose end ends it); else it is let go.
    void KeepOrReleaseLoginTurn(bool goesOn);
    // The caller gives way: its transaction is rolled back (with the turns
    // kept for it; those of attempts let in stay) so that the attempt it
    // met goes on.
    void GiveWay();
    // Commits or rolls back the caller's transaction: the turns kept for it
    // end with it, those of attempts let in stay.
    int EndCallersTransaction(bool commit);
    // The mark of a counted failure that waits for the user's row without
    // the turn, and its end; a wait until no such mark is held.
    int MarkCount();
    void UnmarkCount();
    int AwaitCount();
    // The turn held by this session handed to the connection, which gives
    // it up when the caller's work ends (CdDBConnection::KeepSessionLock),
    // as the turn of an attempt let in or one kept for the caller's
    // transaction; Take hands either back (true when the connection kept
    // it).
    void KeepLoginTurn(bool attempt);
    bool TakeKeptLoginTurn();
    // The connection keeps a turn, of any user.
    bool KeepsLoginTurns();
    // The lock check's own transaction where the caller has none (no
    // transaction control): Begin switches automatic transactions on (true
    // when it did); Leave switches them off again, the transaction ended.
    bool BeginOwnLockTransaction();
    void LeaveOwnLockTransaction();
    // UpdateLoginLastTime outside a transaction: the open transaction
    // committed, then the stamp on its own, the caller's mode restored.
    // *reported when a failure of the commit or of the switch has had its
    // own diagnostic line.
    int StampLastLoginAlone(const std::string& id, const char* const* params, bool* reported);
    // An expired lock: at or above the limit, with a reset time, and the
    // time of the last failure that long ago.
    static bool LockExpired(const StoredLock& row, int limit, int minutes);

    // The columns, in the order BindColumns writes them.
    mutable CQ5MiddleStrH name_;  // GetDisplayName fills in the word for none
    CQ5ShortStr login_id_;
    CQ5UidStrDB login_id_check_;
    CQ5LongStr email_;
    CQ5LongStr email_check_;
    CQ5LevelFlg level_;
    CQ5Id main_group_;
    CQ5LongStr pass_;
    AppIntPositive login_failures_;
    CQ5DateTimeStr login_fail_time_;
    CQ5MiddleStr other_name_;
    CQ5ShortStr phone_number_;
    CQ5DateTimeStr pwdmoddate_;
    AppUserStsFlg user_state_;
    CQ5ShortStr time_zone_id_;
    CQ5ShortStr language_id_;
    AppDstMin dst_;
    ZGenderFlg gender_;
    CQ5DateStr birthday_;
    // Read only.
    CQ5DateTimeStr login_last_time_;
    CQ5ConstIDStr organization_code_;
    CQ5Group mainGroup_;

    std::unique_ptr<CQ5GroupItems> groupList_;
    CXioUserId keys_;
    HeldReset heldReset_;

    bool passwordSet_ = false;   // pass_ holds a plain password given through SetField
    bool passwordRead_ = false;  // pass_ holds the stored form read from the row
    bool loginIdChanged_ = false;
    bool emailChanged_ = false;
    bool updateGroups_ = true;
    bool noStateCheck_ = false;
    bool joinGroup_ = false;
    bool useEmailCheck_ = false;
};
