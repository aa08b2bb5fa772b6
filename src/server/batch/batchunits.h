// The reporting units of the frame's diagnostic lines, each named once. A
// unit is the source file that writes its lines, unless the head comment of
// the file that writes them says otherwise. The units that the lower layers
// write too are spelt in data/q5units.h.
#pragma once
#include "data/q5units.h"

namespace batchunit {
inline constexpr char kAppComExec[] = "AppComExec";
inline constexpr char kAppComExecScheduler[] = "AppComExecScheduler";
inline constexpr char kAppIoObjAppNode[] = "AppIoObjAppNode";
inline constexpr char kChatAppBatDBTimeout[] = "ChatAppBatDBTimeout";
inline constexpr char kChatBatTallyroom[] = "ChatBatTallyroom";
inline constexpr char kChatBatTallyroomSql[] = "ChatBatTallyroom_sql";
inline constexpr char kChatIoObjApp[] = "ChatIoObjApp";
inline constexpr char kChatIoObjAppMessage[] = "ChatIoObjApp_Message";
inline constexpr char kCMSApp[] = "CMSApp";
inline constexpr const char* kCMSioObjApp = q5unit::kApp;
inline constexpr const char* kCMSioObjAppDB = q5unit::kAppDB;
inline constexpr char kCMSioObjAppDelayTrace[] = "CMSioObjApp_DelayTrace";
inline constexpr char kCMSioObjAppGroup[] = "CMSioObjApp_Group";
inline constexpr char kCMSioObjAppHoliday[] = "CMSioObjApp_Holiday";
inline constexpr char kCMSioObjAppHtml[] = "CMSioObjApp_Html";
inline constexpr char kCMSioObjAppLocal[] = "CMSioObjApp_Local";
inline constexpr char kCMSioObjAppLocalInfo[] = "CMSioObjApp_LocalInfo";
inline constexpr char kCMSioObjAppLoginSetting[] = "CMSioObjApp_LoginSetting";
inline constexpr char kCMSioObjAppMessage[] = "CMSioObjApp_Message";
inline constexpr char kCMSioObjAppMobile[] = "CMSioObjApp_Mobile";
inline constexpr char kCMSioObjAppOffice[] = "CMSioObjApp_Office";
inline constexpr char kCMSioObjAppUset[] = "CMSioObjApp_Uset";
inline constexpr char kCMSioObjAppVersion[] = "CMSioObjApp_Version";
inline constexpr char kLCCXioLocaleWord[] = "LCCXioLocaleWord";
// The statement helpers' unit: the frame writes its line of a failed open.
inline constexpr const char* kQ5ComDB = q5unit::kComDB;
inline constexpr char kZAppBat[] = "ZAppBat";
inline constexpr char kZi18nLangList[] = "Zi18nLangList";
inline constexpr char kZi18nTZList[] = "Zi18nTZList";
inline constexpr char kZioBatchObj[] = "ZioBatchObj";
inline constexpr char kZioObjTraceConf[] = "ZioObjTraceConf";
}  // namespace batchunit
