#pragma once

#include <QString>
#include <QVariantMap>

class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

// The installment page's own widget kit: buttons, captions, cards, pills and tables of one
// look on every tab of the page, the colours of every contract and installment status, and
// the price rule of one cart line. It keeps no state. The factories return parentless
// widgets (except `pill`) for the caller's layout; data shown in them is plain text.
namespace InstUi {

// ---- Buttons ------------------------------------------------------------------------------
// Solid blue action, 34 high; `minWidth` 0 leaves the width to the text.
QPushButton* primaryButton(const QString& text, int minWidth = 0);
QPushButton* outlineButton(const QString& text, const QString& textColor, const QString& borderColor,
                           const QString& hoverColor);
// The outline button's style sheet, for a button made elsewhere.
QString outlineButtonStyle(const QString& textColor, const QString& borderColor, const QString& hoverColor);
// The grey secondary buttons of the contract form's footer.
QPushButton* footerButton(const QString& text, int minWidth);
// A checkable filter chip.
QPushButton* chipButton(const QString& text);
// The cart's − and + beside a quantity.
QPushButton* stepButton(const QString& text);
// "🗑" of a cart line.
QPushButton* deleteIconButton();
// The square "+" beside the customer and product fields.
QPushButton* plusSquareButton(const QString& toolTip);
QString actionToggleStyle();
QString actionMenuStyle();

// ---- Labels, pills and cards ----------------------------------------------------------
// A form caption (fixed text, rich) with a red asterisk when the field is required.
QLabel* fieldLabel(const QString& text, bool required);
QLabel* sectionTitle(const QString& text, const QString& color);
QLabel* pill(const QString& text, const QString& background, const QString& foreground, QWidget* parent);
// A pill of the status in its colours, centred in a transparent host: a table cell widget.
QWidget* statusPill(const QString& status);
QWidget* centered(QWidget* widget, Qt::Alignment alignment);
QFrame* makeCard(const QString& objectName, const QString& borderColor);
// A small chip of the form's header; `valueOut` receives its value label, which reads "—".
QFrame* headerChip(const QString& icon, const QString& caption, QLabel** valueOut);
// A figure card of the dashboard: an icon, a title, a value ("—" until filled) and an
// optional sub-line under it.
QFrame* statCard(const QString& icon, const QString& title, const QString& accent, const QString& accentBackground,
                 QLabel** valueOut, QLabel** subOut = nullptr, QWidget* parent = nullptr);
// Background and text colour of a status; the comparison is exact.
void statusColors(const QString& status, QString* background, QString* foreground);

// ---- Fields and tables ----------------------------------------------------------------
void styleField(QWidget* widget);
// A money spin box of the installment forms written as the shop writes money, its thousands
// grouped ("৳ 25,900.00"), whatever the machine's own number format; typed figures may
// carry the commas or not.
void groupMoney(QDoubleSpinBox* spin);
void styleCellSpin(QDoubleSpinBox* spin, int width);
// The contract form's compact tables.
void styleDataTable(QTableWidget* table, const QString& objectName);
// The tabs' list tables.
void styleListTable(QTableWidget* table, const QString& objectName, int rowHeight);
// A combo whose own items are filtered by what is typed; leaving it settles on the item
// that reads as typed, or on the first item.
void makeSearchableCombo(QComboBox* combo, const QString& placeholder);

// ---- Line pricing -----------------------------------------------------------------------
// Writes a cart line's "conversion_rate" (1 when missing or not above 0), "sale_qty",
// "sale_unit_price" and "line_total" from its "qty", "unit_price" and "discount_pct".
// Nothing is rounded.
void recomputeLine(QVariantMap& line);
// The price of one base unit for a customer: the customer's own price of the item when the
// shop set one (a customer id given), else the wholesale price for a wholesale customer
// when above 0.0001, else the sale price. The same rule as the point of sale and the sales
// invoice.
double effectiveUnitPrice(const QVariantMap& item, bool wholesale, const QString& customerId = QString());
bool isWholesaleCustomerType(const QString& customerType);

} // namespace InstUi
