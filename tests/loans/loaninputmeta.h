#pragma once

// The loan input as a column type of data-driven tests; declared once for the folder.

#include "data/loans/loanservice.h"

#include <QMetaType>

Q_DECLARE_METATYPE(LoanService::LoanInput)
