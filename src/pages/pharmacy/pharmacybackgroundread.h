#pragma once

#include "data/reports/backgroundread.h"

// The pharmacy pages' long reads go through the program's one background reader.
using PharmacyBackgroundRead = BackgroundRead;
