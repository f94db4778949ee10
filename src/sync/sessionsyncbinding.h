#pragma once

// Hands the sync engine's entry points to the session (AuthManager sits below the sync
// engine and cannot call it directly). Start-up calls install() once, before a session is
// restored or signed in; it builds the sync engine if it does not exist yet.
namespace SessionSyncBinding {

void install();

} // namespace SessionSyncBinding
