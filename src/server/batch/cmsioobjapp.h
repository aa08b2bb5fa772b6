// CMSioObjApp: the process-wide application object of the frame. It holds the
// configuration, the directories, the one database connection, the error-log
// buffer and the time-log stack, and is reached through one global pointer.
//
// The operations are grouped by the source file that holds them; the members
// follow in the same groups. Sub-objects are made on first use and owned
// here; Close frees them in a fixed order.
#pragma once
#include <memory>
#include <vector>

#include "app/appcontext.h"
#include "app/cmsioobj.h"
#include "data/cq5number.h"
#include "data/cq5string.h"
#include "util/wqnvlist.h"
#include "util/wqstring.h"

class AppComExec;
class AppIoHolidayIndex;  // holiday list of a date range
class AppIoLoginSetting;
class AppIoObjComLang;
class AppIoSetting;  // system settings record
class CdDBConnection;
class CQ5Groups;
class CXioCIndexTimeZone;
class CQ5Object;
class CQ5User;
class CyubPersonal;  // personal settings record
class Zi18nLang;
class Zi18nLangList;
class Zi18nTZList;
class ZioObjLangList;
class ZioObjTraceConf;

// The two shared bodies of the application object's reserved slots
// (CMSioObjApp_Names.cpp).
bool comReturnFalse();
bool comReturnTrue();

// AppContext is a virtual base: the chat product's object answers the chat
// layer's interface (chat/chatcontext.h) through the same AppContext part.
class CMSioObjApp : public CMSioObj, public virtual AppContext {
public:
    static const int kPathSize = 1024;
    static const int kLogPathSize = 2048;
    // The longest home directory, its final separator included, that leaves
    // room in a path for every file a run opens below it with the default
    // directories; the longest is the status file's lock file,
    // "data/status/tallyroom/status_tallyroom.lk" (41 bytes). A longer home
    // is unusable: its configuration is not read and Init refuses it.
    static const size_t kMaxHomeLength = 982;

    CMSioObjApp();
    ~CMSioObjApp() override;

    // ---- Configuration, directories and connection (CMSioObjApp.cpp, CMSioObjApp_DB.cpp) ----
    // The global pointer: empty until the frame creates the object.
    static CMSioObjApp* Global();
    static void SetGlobal(CMSioObjApp* app);

    // Configuration keys (see the key handlers).
    int SetValue(const char* name, const char* value, const char* section) override;
    const char* GetDir() override;

    virtual void DeleteGlobal() = 0;
    virtual int LoadConfig();
    virtual int SetDefaults() = 0;
    virtual void Close();

    // Paths. Each returns 0, or -11 when the result does not fit out.
    virtual int MakeWorkDir(WQString* out, bool addSep);
    virtual int GetTmpDir(WQString* out, bool addSep);
    virtual int GetDataPath(const char* name, char* out, int outSize, bool addSep);
    virtual int GetFilePathIn(const char* name, char* out, int outSize, bool addSep);
    virtual int GetUserDataDir(const char* id, WQString* out, bool addSep);
    virtual int GetUserFileDir(const char* id, WQString* out, bool addSep);
    virtual int GetBucketDir(const char* number, const char* subDir, WQString* out, bool addSep);

    virtual const char* GetDBUser();
    virtual const char* GetDBPassword();  // nullptr when no password is configured
    virtual const char* GetDBHost();
    virtual const char* GetDBName();
    virtual const char* GetDBPort();
    // The port the connection is opened on, after the checks that keep a run
    // from reaching a server it was not pointed at. An empty dbport stays ""
    // (libpq's default, which PGPORT can change); any other text is read as
    // the whole-number keys are (its leading number) and must give a port
    // 1-65535, which *port receives in decimal. dbs must name one host (libpq
    // would try each host of a comma-separated list in turn). A connection
    // setting configured with a value that is neither a text nor a number
    // (SetUnusableConnectionValue) is refused whatever it is. A refused value
    // is logged with its key (and its value, except the password's) and
    // gives -1000001, as a connection that cannot be opened.
    int CheckConnectionSettings(WQString* port);
    // The settings the connection is opened with: dbs, dbport, dbname,
    // dbuser, dbpwd, and the whole-number dbtimeout, retrycnt and retrytim.
    static constexpr int kConnectionSettingCount = 8;
    static bool IsConnectionSetting(const char* key);
    // A connection setting given a value that is neither a text nor a number
    // (a JSON list, object, null, true or false), shown by the text shown:
    // kept in the item list with that text (the password's with none) and
    // kept for CheckConnectionSettings to refuse. A later text of the key
    // replaces it, as a later value replaces an earlier one. 0; -10 when it
    // cannot be kept; -1 for a key that is no connection setting.
    int SetUnusableConnectionValue(const char* key, const char* shown);

    virtual int CreateDBConnection();
    virtual void DeleteDBConnection();

    int SetHomeDir(const char* home);
    // The work buffer's size after making room for twice text's length: the
    // size, or -10 when the buffer cannot be had.
    int GrowWorkBuffer(const char* text);

    const char* GetHomeDirText() const { return homeDir_.Get(); }
    const char* GetPageDir() const { return pageDir_.Get(); }
    const char* GetDetailText() const { return detailText_.Get(); }
    int DBTimeout() const { return dbtimeout_; }
    void SetDBTimeout(int seconds) { dbtimeout_ = seconds; }
    bool SqlTrace() const { return sqltrace_ != 0; }
    const char* StoredPwdPass() const { return storedpwdpass_.Get(); }
    const char* TokenHmacKey() const { return tokenhmackey_.Get(); }
    const char* ProxyPwdPass() const { return proxypwdpass_.Get(); }
    const char* GetDBDirData() override { return dbdirdata_.Get(); }
    const char* GetDBDirFile() override { return dbdirfile_.Get(); }

    // Q5AppContext
    CdDBConnection* GetDBConnection() override;
    CdDBConnection* PeekDBConnection() override;
    const char* GetConfigText(const char* key) override;
    const char* GetWord(const char* name) override;
    void SetDetailText(const char* text) override;

    // AppContext (the rest are the path builders and program names above)
    const char* GetHomeDirPath() override { return homeDir_.Get(); }
    const char* GetDocRoot() override { return docroot_.Get(); }
    const char* StoredPwdPassPhrase() override { return storedpwdpass_.Get(); }
    const char* ProxyPwdPassPhrase() override { return proxypwdpass_.Get(); }
    const char* TokenHmacKeyText() override { return tokenhmackey_.Get(); }
    AppIoSetting* GetSystemSettings() override;
    const char* GetCurrentLanguageId() override { return GetLanguageId(); }
    // ---- end of configuration, directories and connection ----

    // ---- Error log, time log and program name (CMSioObjApp_Log.cpp) ----
    void FlushErrorLog(const char* resultLine);
    // 0, or -11 when the path does not fit its 2048 bytes.
    int MakeLogPath(const char* kind, char* out);
    void SetProgramName(const char* exePath);
    void AppendProgramName(WQString* member);
    // Points the com log at the run's file for it: the per-run trace file
    // when a trace is taken, else the per-run errlogfname; off without
    // either. The trace would take the com log at its own first line anyway;
    // taken from the start, the lines of a connect that fails go there too.
    void PointComLogAtItsFile();
    int AppendErrorLine(const char* line);
    const char* ErrorLogBuffer() const { return errLogBuffer_.Get(); }
    const char* GetProgramName() const { return programName_.Get(); }
    WQNVList* TimeLogStack() { return &timeLogStack_; }

    WQString* TraceFileName() { return &tracefname_; }
    WQString* TimeLogName() { return &timelog_; }
    WQString* ErrLogFileName() { return &errlogfname_; }
    // ---- end of error log, time log and program name ----

    // ---- Languages and message catalogues (CMSioObjApp_Local.cpp, CMSioObjApp_Message.cpp) ----
    // The current language, chosen first (user's, then the settings') when
    // there is none; nullptr when none can be had.
    virtual Zi18nLang* GetLanguage();
    virtual int CreateLangList();
    virtual void DeleteLangList();
    virtual int SetLanguage(const char* id);
    virtual int LoadLanguageWords(const char* file);
    virtual void PrepareErrorLanguage();
    // Looks key up in the current language's catalogues after loading the
    // named one (default "message"): 0 and *out set, -20 not found, -10 no
    // current language, -99 missing argument.
    virtual int GetMessage(const char* key, const char** out, const char* name);
    // The catalogue text of code and its letter (0 when it has none). Asked
    // while no language is current, it first takes the error texts' default
    // language ("deflang", else ja_JP).
    virtual int GetMessageText(int code, char* letter, WQString* text);
    // The page word file of the error pages.
    virtual const char* ErrorPageWordsName() = 0;
    // The settings record's language id, or nullptr. Without a record and
    // without an open connection nullptr, and no statement is tried.
    virtual const char* GetDefaultLanguage();

    // The current language's id, "ja_JP" without one.
    const char* GetLanguageId();
    // Reads the current language's locale word file of that name: 0, -99,
    // -70011 (no language) or the reader's code.
    int LoadLanguageResource(const char* name);
    // The current language's locale word, or nullptr.
    const char* GetLanguageWord(const char* name);
    const char* GetSeparatorText();
    // The first item's value of the data directory's "deflang": 0, or -1
    // when it gives no language id.
    int ReadDefaultLanguage(WQString* out);
    Zi18nLang* CurrentLanguage() const { return currentLanguage_; }
    Zi18nLangList* LanguageList() const { return langList_.get(); }
    // The line of a locale word asked for while the current language holds
    // none; the language's own word lookups write it too.
    static void ReportNoLocaleWords();
    // ---- end of languages and message catalogues ----

    // ---- System settings record (CMSioObjApp_Setting.cpp) ----
    // Deletes the present record and makes a new AppIoSetting: 0, or -10
    // when none can be made.
    virtual int CreateSettings();
    virtual void DeleteSettings();
    // Makes and loads the record (an empty table is no error) and takes its
    // language: 0 or the code of the failed step.
    virtual int LoadSettings();
    // The record when one exists, else LoadSettings: 0 or its code.
    virtual int EnsureSettings();
    // A record exists and its mail_use holds exactly "1".
    virtual bool SettingFlag();
    // The user's language id when a user is given and it is not empty, else
    // the settings' language (GetDefaultLanguage).
    virtual const char* GetUserLanguage(const CQ5User* user);
    AppIoSetting* GetSettings() const { return settings_.get(); }
    // ---- end of system settings record ----

    // ---- Users and the login user (CMSioObjApp_User.cpp) ----
    // A new user record of the program's user class (CQ5User in the frame),
    // or nullptr; it goes back through ReleaseUser.
    CQ5User* NewUser() override;
    // Deletes a record through its virtual destructor (null is ignored).
    void ReleaseUser(CQ5User* user) override;
    // A new user record that reads its main group with it; nullptr without
    // the global application object.
    virtual CQ5User* NewLoginUser();
    // Releases the record *user holds through the global object's
    // ReleaseUser and empties the pointer.
    virtual void FreeUser(CQ5User** user);
    // The global object's FreeUser.
    virtual void ForwardFreeUser(CQ5User** user);
    // Makes the login user, reads it by id with its main group (a missing
    // user leaves its name empty), keeps the id as the login user id and,
    // with `locklog` set, registers "<locklog><id>.txt" as the per-id log 1.
    // 0; -99 without the global object or for an id that cannot name a
    // user or a file; -10 when no record can be made; the id's store code.
    virtual int LoadLoginUser(const char* userId);
    CQ5User* GetLoginUser() override { return loginUser_.get(); }
    const char* GetLoginUserId() const { return loginUserId_.Get(); }
    // ---- end of users and the login user ----
    // ---- Groups (CMSioObjApp_Group.cpp) ----
    // Replaces the group list by a new, empty one: 0, -99 without
    // application object, -10 when none can be made.
    virtual int CreateGroups();
    virtual void DeleteGroups();
    // The groups above the code (its parent level and each level above it,
    // in code order), read once per parent code and kept until the next
    // parent code or Close; nullptr when they cannot be had (a failed read
    // is not kept).
    CQ5Groups* LoadGroup(const CQ5String* code) override;
    CQ5Groups* GetGroups() const { return groups_.get(); }
    // ---- end of groups ----

    // ---- Personal settings record (CMSioObjApp_Setting.cpp) ----
    // Deletes the present record and makes a new CyubPersonal (menu colour
    // "bl", no user id): 0, or -10 when none can be made.
    virtual int CreatePersonal();
    virtual void DeletePersonal();
    CyubPersonal* GetPersonal() const { return personal_.get(); }
    // ---- end of personal settings record ----

    // ---- Names, holidays and mobile agents (CMSioObjApp_Names.cpp) ----
    virtual int GetVersion(char* out, int size) = 0;
    virtual const char* GetNoticeFormat();
    virtual const char* GetNoticeYear();
    virtual const char* GetProductName() = 0;
    virtual const char* GetProductTitle() = 0;
    virtual bool ReservedFalseA() { return comReturnFalse(); }
    virtual bool ReservedFalseB() { return comReturnFalse(); }
    virtual bool ReservedTrue() { return comReturnTrue(); }
    virtual const char* SessionCookieName() = 0;
    virtual const char* InfoCookieName() = 0;
    virtual const char* HashCommandName() = 0;
    virtual const char* TokenName() = 0;
    virtual const char* MainProgramName() = 0;
    virtual const char* ReferProgramName() = 0;
    virtual const char* SecondReferProgramName() = 0;
    virtual const char* PathParameterName() = 0;
    virtual const char* LoginPageName() = 0;

    // Whether the user may see or use item: true when the settings'
    // user_hidden_item does not list it (an empty item is never listed), or
    // when flag is set; false without a settings record. The records ask it.
    virtual bool UserAllowed(const char* item, bool flag);

    // Holidays: holiday lists kept by their date range "start" "end" (start
    // as eight digits first). The cache owns the lists it takes; a list kept
    // under several ranges is one list.
    virtual AppIoHolidayIndex* GetHoliday(const char* date, const char* end);
    virtual int AddHoliday(AppIoHolidayIndex* record, const char* start, const char* end);
    // A new empty holiday list; the caller owns it (or hands it to
    // AddHoliday). nullptr without memory.
    virtual AppIoHolidayIndex* NewHolidayIndex();
    // Deletes every list of the cache once and empties it.
    virtual void ClearHolidays();

    // The "agent" items of the file "spagent" in dir (the home directory
    // when empty): 0, -99 or the reader's code.
    virtual int LoadMobileAgents(const char* dir);
    virtual void FreeMobileAgents();
    int MobileAgentCount() const { return static_cast<int>(mobileAgents_.size()); }
    const char* MobileAgent(int i) const;
    // ---- end of names, holidays and mobile agents ----

    // ---- Common-language file (CMSioObjApp_Version.cpp) ----
    // Reads the home directory's "local/appcomlang.txt" once: 0, or -30000
    // when it cannot be read (a missing file included).
    virtual int LoadComLang();
    virtual void FreeComLang();
    AppIoObjComLang* ComLang() const { return comLang_.get(); }
    // ---- end of common-language file ----

    // ---- External program runners (CMSioObjApp_Names.cpp) ----
    // The runner of the suite's scheduler program, owned by the caller, who
    // gives it back to FreeObject: none in the frame.
    virtual AppComExec* NewScheduler();
    // Deletes a runner (nullptr is ignored).
    virtual void FreeObject(AppComExec* runner);
    // The type text (user_type) of the login user; nullptr while there is
    // no login user. The frame's user record has no type: nullptr here; the
    // chat product's object answers its chat user's type.
    virtual const char* LoginUserType();
    // ---- end of external program runners ----

    // ---- Trace configuration, language list and time-zone cache
    //      (CMSioObjApp_DelayTrace.cpp, CMSioObjApp_LocalInfo.cpp) ----
    // Makes the trace configuration "log.conf" of the data directory once
    // and reads it (a missing file is fine): 0, -10 out of memory.
    virtual int LoadTraceConf();
    virtual void DeleteTraceConf();
    // The connection's statement hook of the delay trace: the global
    // object's trace configuration adds the line. 0, -99 or AddLine's code.
    static int DelayTraceCallback(const char* sql);
    ZioObjTraceConf* TraceConf() const { return traceConf_.get(); }

    // Reads "local/mst_langlist.txt" once: 0, or -70011 when it cannot be
    // read (a missing file included).
    virtual int LoadLangList();
    // The list's spelling of id when the list knows it with ASCII case
    // ignored, else id itself; reads the list when it is not read yet and
    // writes no line (a language may be set without a list).
    const char* ListSpelling(const char* id);
    virtual void FreeLangList();
    // The language id of the list equal to id with ASCII case ignored, in
    // the list's spelling; nullptr for an empty, unknown or unusable id.
    const char* FindLanguage(const char* id) override;
    // The daylight-saving minutes of a text: 0 for "", 60 for an integer
    // other than 0, 0 for 0, -1 (logged) for anything else.
    static int GetDstMinutes(const char* text);

    // The time-zone cache, made empty when absent: 0, -10 out of memory.
    virtual int CreateTZList();
    virtual void DeleteTZList();
    Zi18nTZList* TZList() const { return tzList_.get(); }

    // The time-zone index: every zone of LTM_TIMEZONE with its display name
    // in the current language, made and loaded once (a failed load keeps
    // nothing, so a later call tries again): 0, -10 or the list's code.
    virtual int LoadTimeZoneIndex();
    virtual void FreeTimeZoneIndex();
    // A new, empty index owned by the caller, or nullptr.
    virtual CXioCIndexTimeZone* NewTimeZoneIndex();
    CXioCIndexTimeZone* TimeZoneIndex() const { return tzIndex_.get(); }
    // The id of the index's zone equal to id with ASCII case ignored, in
    // the table's spelling; nullptr for an empty or unknown id, or when the
    // index cannot be loaded.
    const char* FindTimeZone(const char* id) override;
    // ---- end of trace configuration, language list and time-zone cache ----

    // ---- Login settings (CMSioObjApp_LoginSetting.cpp) ----
    virtual void DeleteLoginSetting();
    // Deletes the present record and makes a new AppIoLoginSetting: 0, or
    // -10 when none can be made.
    virtual int CreateLoginSetting();
    // The login settings, made and loaded on first use (an empty table is
    // no error); nullptr when they cannot be had. A failed load keeps no
    // record: its empty policy would pass every password.
    AppIoLoginSetting* GetLoginSetting() override;
    // The code of the last attempt of GetLoginSetting when it failed, else 0.
    int LoginSettingFailure() override { return loginSettingFailure_; }
    // ---- end of login settings ----

protected:
    // Stores a text member; -10 when it cannot be stored.
    static int StoreText(WQString* member, const char* value);
    static int StoreDir(WQString* member, const char* value);
    int UserDir(const WQString& base, const char* id, WQString* out, bool addSep);
    // The line of a user check made while there is no settings record.
    static void ReportNoSettingsForUserCheck();

    // The holiday lists by their date range; the cache owns its lists, and
    // deletes a list kept under several ranges with the last entry that
    // names it.
    class HolidayList : public WQNVList {
    public:
        HolidayList() = default;
        ~HolidayList() override;
        void FreeValue(void* value) override;
        void FreeItem(Item* item) override;
    };

    // Configuration, directories and connection.
    CQ5Int saveTemporaryDay_;
    WQString detailText_;
    std::unique_ptr<CdDBConnection> connection_;
    // The size stays when Close frees the buffer: a later use makes it at
    // that size again.
    static constexpr int kWorkBufferFirstSize = 6001;
    int workBufferSize_ = kWorkBufferFirstSize;
    std::vector<char> workBuffer_;  // empty until first used
    int mobileUnlimitMaxSession_ = 10;
    WQString vumbourl_, locklog_;
    WQString dbs_, dbname_, dbport_, dbdirdata_, dbdirfile_, dbuser_, dbpwd_;
    bool hasDbPwd_ = false;
    // The connection settings' values that cannot be used (dbs, dbport,
    // dbname, dbuser, dbpwd, dbtimeout, retrycnt, retrytim).
    struct UnusableValue {
        bool set = false;
        WQString shown;
    };
    UnusableValue unusable_[kConnectionSettingCount];
    unsigned char sqltrace_ = 0, dbpooled_ = 0;
    int dbtimeout_ = 30, retrycnt_ = 5, retrytim_ = 10, maxdir_ = 1000, maxdispcount_ = 1000,
        maxfetchcount_ = 5000;
    WQString logdbs_, logdbname_, logdbport_, logdbuser_, logdbpwd_;
    WQString loginUserId_;
    WQString pageDir_, homeDir_;
    WQString docroot_, docroot2_, imageRoot_;
    WQString workDirName_;
    WQString unauthurl_, logoutUrl_;
    WQString accessControlAllowOrigin_;
    WQString errlogpass_, storedpwdpass_, proxypwdpass_, tokenhmackey_;
    WQString configText_;  // scratch text of GetConfigText

    // Error log, time log and program name.
    WQString programName_;
    WQString errlogfname_, tracefname_, timelog_;
    WQNVList timeLogStack_;
    WQString errLogBuffer_;

    // Languages and message catalogues.
    Zi18nLang* currentLanguage_ = nullptr;      // one of langList_'s languages
    std::unique_ptr<Zi18nLangList> langList_;  // freed by the destructor, not by Close

    // System settings record.
    std::unique_ptr<AppIoSetting> settings_;  // freed by DeleteSettings (Close)

    // Users and the login user.
    std::unique_ptr<CQ5User> loginUser_;  // freed through FreeUser (Close)
    // Groups.
    std::unique_ptr<CQ5Groups> groups_;  // freed by DeleteGroups (Close)
    CQ5ConstIDStr groupCode_;            // the parent code groups_ was read for

    // Personal settings record.
    std::unique_ptr<CyubPersonal> personal_;  // freed by DeletePersonal (Close)

    // Names, holidays and mobile agents.
    HolidayList holidays_;
    std::unique_ptr<WQioObjList> mobileAgentFile_;
    std::vector<const char*> mobileAgents_;  // values inside mobileAgentFile_

    // Common-language file.
    std::unique_ptr<AppIoObjComLang> comLang_;

    // Trace configuration, language list and time-zone cache.
    std::unique_ptr<ZioObjTraceConf> traceConf_;
    std::unique_ptr<ZioObjLangList> langListFile_;
    std::unique_ptr<Zi18nTZList> tzList_;
    std::unique_ptr<CXioCIndexTimeZone> tzIndex_;  // freed by FreeTimeZoneIndex (Close)

    // Login settings.
    std::unique_ptr<AppIoLoginSetting> loginSetting_;  // freed by DeleteLoginSetting (Close)
    int loginSettingFailure_ = 0;                       // GetLoginSetting's failed attempt

private:
    // The configuration keys that this object takes and how each stores its
    // value (CMSioObjApp.cpp); nullptr for any other key.
    struct ConfigKey;
    static const ConfigKey* FindConfigKey(const char* name);
    int StoreDocRoot(const char* value);
    int StoreDbPassword(const char* value);
    int StoreSaveTemporaryDay(const char* value);
    // The value of the last item of the configuration named key, or nullptr.
    const char* LastItemValue(const char* key);

    // The steps of PrepareErrorLanguage (CMSioObjApp_Local.cpp): whether the
    // current language can already format the error texts, and the choice
    // of another one (also GetMessageText's, when no language is current).
    bool ErrorLanguageReady();
    void ChooseErrorLanguage();
    // Reads the language list when it is not read yet: 0 or the reader's
    // code, without a line (CMSioObjApp_LocalInfo.cpp).
    int ReadLangList();
};

// Replaces each "{{name}}" of tmpl by its value (names and values are
// parallel arrays ended by a null name) into out (size bytes): 0, -10 or -99.
int comExpandTemplate(const char* tmpl, const char* const* names, const char* const* values, char* out,
                      int size);
