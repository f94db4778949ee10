#pragma once

namespace Pharmacy {

// Registers the module's tables with the data layer's schema sequence, first of the
// modules after the sync tables. Called once at start-up, before the first open; calling
// it again changes nothing. (The batch bookings of documents are installDataLayerHooks'.)
void registerModule();

} // namespace Pharmacy
