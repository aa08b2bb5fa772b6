// CXioProxyServer: the outgoing proxy the server uses, the one row of
// TM_PROXYSERVER: on/off switch, host, port, user and password.
//
// Like the settings records the row has no key: a reader takes the first row,
// and a writer updates the table's one row (a whole-table UPDATE after the
// row lock of CQ5DataIO::BeginChange, which the record marks as intended) or
// inserts it into an empty table (CQ5DataIO::UpdateOrInsert).
//
// The password is held in the clear in memory and stored enciphered under the
// pass phrase of the configuration key proxypwdpass (AppContext::
// ProxyPwdPassPhrase): the text cipher's Base64 without its trailing '=', the
// stored-password form. It reaches the server only as a numbered statement
// parameter, never inside the statement text and never as the first
// parameter (which the database trace writes); no diagnostic line carries it
// in either form. A stored text is read with or without its '='.
//
// A password of 1 to 15 '*' (the form's placeholder) means "unchanged": the
// column is not written.
#pragma once
#include "app/apptype.h"
#include "app/cyubtype.h"
#include "data/cq5object.h"
#include "data/cq5string.h"

class CXioProxyServer : public CQ5Object {
public:
    static constexpr char kDefaultPort[] = "8080";
    // The stored text is read into a value of this many characters.
    static constexpr int kStoredChars = 300;

    CXioProxyServer();
    ~CXioProxyServer() override;

    // use_proxy, host, port, proxy_user, proxy_pass (any case): the member's
    // Set and its code, without a line; any other name -70.
    int SetField(const char* name, const char* value) override;
    // use_proxy "0" (also its saved default), port "8080", the texts empty.
    void ClearFields() override;
    // "TM_PROXYSERVER".
    int SetTable(CQ5DataDB* statement) override;
    // -5308 (nothing bound) while the proxy is on without host or port; the
    // columns in order, the password enciphered unless it is the
    // placeholder; -6100050 when it cannot be enciphered.
    int BindColumns(CQ5DataDB* statement) override;
    // The row's columns; -110, -50 or a database failure of use_proxy is
    // returned; an empty stored password clears proxy_pass; one that cannot
    // be deciphered gives -6100051 and leaves proxy_pass as it was.
    int ReadFrom(CQ5DataDB* statement) override;

    const CyubUseFlg& UseProxy() const { return use_proxy_; }
    const CQ5ShortStr& Host() const { return host_; }
    const CXioPortNum& Port() const { return port_; }
    const CQ5ShortStr& ProxyUser() const { return proxy_user_; }
    // The password in the clear.
    const CQ5ShortStr& ProxyPass() const { return proxy_pass_; }

protected:
    CyubUseFlg use_proxy_;
    CQ5ShortStr host_;
    CXioPortNum port_;
    CQ5ShortStr proxy_user_;
    CQ5ShortStr proxy_pass_;
};
