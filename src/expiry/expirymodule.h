#pragma once

namespace Expiry {

// Registers the module's tables with the data layer's schema sequence, after the pharmacy's
// and the variants' (its exchanges name batches and variants). Called once at start-up,
// before the first open; calling it again changes nothing.
void registerModule();

} // namespace Expiry
