#pragma once

namespace Variant {

// Registers the module with the data layer: its tables (after the pharmacy's, whose
// schema helpers it shares), the fold of shadow products at open, the variant stock of
// every document, the variant flag rule and the variants of a product's sync record.
// Called once at start-up, before the first open; calling it again changes nothing.
void registerModule();

} // namespace Variant
