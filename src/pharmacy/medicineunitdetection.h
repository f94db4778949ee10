#pragma once

// Unit detection from the dosage forms of catalogue entries.
namespace Pharmacy {

// Counts of one detection run over catalogue entries.
struct UnitDetectionSummary
{
    int processed = 0;
    int suggested = 0;
    int unknown = 0;
};

} // namespace Pharmacy
