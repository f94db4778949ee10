#pragma once

// The stretches of feed versions the cloud gave this device's pushed writes (see
// sync/ownversions.h). Made at open with the other sync tables, so that the first push that
// notes one changes no schema under the interface thread's connection.
inline constexpr const char* kCreateSyncOwnVersions =
    "CREATE TABLE IF NOT EXISTS sync_own_versions (business_id TEXT NOT NULL, first_version INTEGER NOT NULL, "
    "last_version INTEGER NOT NULL, PRIMARY KEY (business_id, first_version))";
