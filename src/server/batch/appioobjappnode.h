// AppIoObjAppNode: adds the realtime-server settings and reads the JSON
// configuration file "rserver/config/default.json" under the home directory.
#pragma once
#include <rapidjson/document.h>

#include "batch/cmsioobjapp.h"

class AppIoObjAppNode : public CMSioObjApp {
public:
    AppIoObjAppNode();
    ~AppIoObjAppNode() override;

    int SetValue(const char* name, const char* value, const char* section) override;
    int LoadConfig() override;

    // realtimeurl := scheme://host:port of the server URL (nothing when empty).
    virtual int BuildRealtimeUrl();
    // The server URL into out (size bytes): 0 or -99.
    virtual int GetServerUrl(char* out, int size) = 0;
    const char* RealtimeUrl() const { return realtimeurl_.Get(); }
    const char* RealtimePort() const { return port_.Get(); }
    virtual int LoadServerConfig();
    virtual const char* GetConfigFileName();

protected:
    // The realtime keys alone; 1 when key is not one of them.
    int SetNodeValue(const char* key, const char* value);
    // The line of a key that the frame's handler refused.
    static void ReportFrameKeyRefused(int code);

    WQString realtimeurl_, port_, ssl_, realtimelimit_;
};

// Applies every setting of every section of root to the application object.
int appNodeApplyJson(const rapidjson::Value* root);
// The text of a setting's value (string, number "%.0f", true/false) into
// out; false for a value that gives none (null, object, array).
bool appNodeJsonValueText(const rapidjson::Value* value, WQString* out);
