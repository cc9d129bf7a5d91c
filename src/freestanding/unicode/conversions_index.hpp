// Internal bucket index over the plane-0 conversion tables (generated with
// them): entry b is the index of the first range or single whose start or
// key is at least b * 256, so a lookup scans only the entries of one bucket.
#pragma once

#include <orva/config.hpp>

namespace orva::unicode::unicode_data::conversions {

// Bit c set when U+0080 <= c < U+0800 has a mapping of the kind.
ORVA_HIDDEN extern const u64 LOWER_MAPPED_BELOW_800[32];
ORVA_HIDDEN extern const u64 UPPER_MAPPED_BELOW_800[32];
ORVA_HIDDEN extern const u64 TITLE_MAPPED_BELOW_800[32];

ORVA_HIDDEN extern const u8 LOWER_RANGE_BUCKETS_0[257];
ORVA_HIDDEN extern const u8 LOWER_SINGLE_BUCKETS_0[257];
ORVA_HIDDEN extern const u8 UPPER_RANGE_BUCKETS_0[257];
ORVA_HIDDEN extern const u8 UPPER_SINGLE_BUCKETS_0[257];
ORVA_HIDDEN extern const u8 TITLE_RANGE_BUCKETS_0[257];
ORVA_HIDDEN extern const u8 TITLE_SINGLE_BUCKETS_0[257];

}  // namespace orva::unicode::unicode_data::conversions
