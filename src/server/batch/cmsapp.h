// CMSApp: the frame base of every program of the suite. It fixes the order of
// one run (Init, OpenDB, Run, End, Exit) and the reporting of a failed run.
#pragma once
#include "util/wqstring.h"

class CMSApp {
public:
    static const int kHomeDirSize = 2048;

    CMSApp();
    // Virtual: programs and tests derive their batch classes from this one.
    virtual ~CMSApp();

    virtual int Main(int argc, char** argv);
    virtual int CreateAppObject() = 0;
    virtual int EmptyHook();
    virtual int Init(int argc, char** argv);
    virtual void Exit(int code);
    virtual int Run() = 0;
    virtual int LoadLocale();
    virtual int GetHomeDir(char* out) = 0;
    virtual int OpenDB();
    virtual int End(int code);
    virtual void PrepareErrorLanguage(int code);
    virtual void FormatErrorNumber(const char* tmpl, int code, char* out, int outSize);

    // Writes the result line (when a text is given) and flushes the error log.
    static void ReportError(char letter, int code, const char* programPath, const char* text);

protected:
    // Opens the connection with the configured settings, timed in the time log.
    int OpenConnection();
    // Commits or rolls back for End; -1000004 when the commit failed.
    int FinishTransaction(int code);
    // Hands the lines of a started delay trace to its log file.
    void FlushDelayTrace();

    WQString message_;
    const char* fallbackLanguage_;  // the application object's fallback language
};
