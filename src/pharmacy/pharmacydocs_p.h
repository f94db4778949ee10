#pragma once

#include "pharmacy/pharmacydocs.h"

// The two page layouts behind Pharmacy::Docs::render. Internal to src/pharmacy.
namespace Pharmacy::Docs::Layout {

// The receipt for an 80 mm (`narrow` false) or 58 mm (`narrow` true) roll.
QString thermal(QSqlDatabase db, const Doc& d, bool narrow);
QString a4(QSqlDatabase db, const Doc& d);

} // namespace Pharmacy::Docs::Layout
