#pragma once

// What the sale and purchase return tests read off a return page, and the business mode
// the page is opened in.

#include "core/testhooks.h"
#include "pages/shared/returnkit.h"
#include "support/sqltestutil.h"
#include "support/widgetprobe.h"

#include <QDoubleSpinBox>
#include <QTableWidget>

namespace ReturnPageProbe {

inline QTableWidget* lines(QWidget& page)
{
    return WidgetProbe::child<QTableWidget>(page, QStringLiteral("returnLines"));
}

// The return quantity box of a line (column 6 of the lines table unless told otherwise).
inline QDoubleSpinBox* qtyAt(QWidget& page, int row, int column = 6)
{
    return ReturnKit::cellChild<QDoubleSpinBox>(lines(page), row, column);
}

inline void setBusinessMode(const QString& mode)
{
    SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
    TestHooks::reset(TestHooks::kBusinessModeCache);
}

} // namespace ReturnPageProbe
