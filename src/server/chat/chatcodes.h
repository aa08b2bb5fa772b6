// Return codes of the chat records and flag types beyond those of the
// groupware and data layers (app/appcodes.h, data/q5objcodes.h).
#pragma once

namespace chatcode {
// The chat user record.
inline constexpr int kOnlyInnerAdmin = -90000104;      // a guest, bot or assistant with an administrator level
inline constexpr int kTypeChangeRefused = -90000111;   // a change of user type to or from bot or assistant

// The bot settings record.
inline constexpr int kBotProxyWithoutHost = -90000112;  // the bot uses the proxy, which has no host or port

// The room download check of the chat settings record.
inline constexpr int kRoomNotDenied = -90000402;      // the system denies downloads, a room setting does not
inline constexpr int kRoomAboveImage = -90000403;     // the system allows images only, a room setting all
inline constexpr int kRoomExternalAbove = -90000404;  // the room's external setting above the system's
inline constexpr int kRoomMobileAbove = -90000405;    // the room's mobile setting above the system's
}  // namespace chatcode

// ---- rooms, members and contacts ----
namespace chatcode {
inline constexpr int kNoChatSettings = -2000001;    // no application object or chat settings record for a check
inline constexpr int kGuestAsManager = -90000004;   // a guest may not manage a room
inline constexpr int kIconNotGroupRoom = -90000055; // only group rooms carry an icon
}  // namespace chatcode
// ---- end of rooms, members and contacts ----
