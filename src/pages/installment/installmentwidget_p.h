#pragma once

// What the installment page's source files share beside the widget kit: the small builders
// of its tables, toolbars, pager and row buttons, the money text of its tables and the
// collectable test. Used only inside src/pages/installment.

#include "pages/shared/listpagekit.h"

#include <QString>
#include <QVariantMap>

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidgetItem;
class QWidget;

namespace InstPage {

// Tolerance of money on the page: above it an amount counts as present.
inline constexpr double kMoneyEps = 0.009;
// Stack indexes of the page's six pages, fixed by the order they are added.
inline constexpr int kDashboardPage = 0;
inline constexpr int kListPage = 1;
inline constexpr int kWarningPage = 2;
inline constexpr int kCollectionPage = 3;
inline constexpr int kHistoryPage = 4;
inline constexpr int kFormPage = 5;
// The warning badge and cards count installments due within this many days.
inline constexpr int kWarningWindowDays = 7;

// The amount with two decimals and English digit grouping after the currency prefix
// ("৳ 1,234.50"; zero is "৳ 0.00"); no sign at all when the shop writes it after amounts.
QString moneyZero(double amount);
// A table item with the text as its tool tip, the alignment, bold when asked and the colour
// ("#rrggbb") as its text colour when one is given.
QTableWidgetItem* cell(const QString& text, bool bold = false,
                       Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, const QString& color = QString());
// A tab's page: plain, in the page's background. Made in its place (`parent`), its widgets
// are styled once there; a page made apart is styled again, widget by widget, when it moves in.
QWidget* newPage(QWidget* parent = nullptr);
// The white rounded card of a toolbar, pager or table section.
QFrame* toolbarFrame(const QString& objectName, QWidget* parent = nullptr);
QLabel* pageTitle(const QString& text);
// The bar under a list: "Rows per page:" 10/25/50/100 (25 chosen), "‹ Prev", "Page 1 of 1",
// "Next ›", in the page's look. A ListPageKit::Pager takes it over (bar, wire, show).
ListPageKit::PageBar pagerBar(QWidget* parent);
QPushButton* quickButton(const QString& text, const QString& foreground, const QString& background,
                         const QString& border, int width);
// "⋯  Actions  ▾" opening `menu`, shown pressed while the menu is open.
QPushButton* toggleButton(QMenu* menu, QWidget* parent);
// A contract takes money: "Active" or "Overdue" (exactly) with more than a cent outstanding.
bool isCollectable(const QString& status, double outstanding);

// A key of a row read from the data layer, as text or as an amount.
inline QString text(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}
inline double number(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

} // namespace InstPage
