#pragma once

#include <QString>
#include <QList>
#include <QVariantMap>

#include <functional>

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

// The widget kit of the document pages: quotations, sale orders and purchase orders. One
// look for the list's status, the form's fields, cards and chips, and the cells of an
// editable lines table; the product search popup of those forms and of the invoice and
// purchase forms. A factory returns a widget
// without a parent (the layout that takes it becomes its owner). GUI thread only.
namespace SalesDocKit {

inline constexpr int kRowH = 54;
inline constexpr int kFieldH = 36;
inline constexpr int kBarBtnH = 34;
inline constexpr int kSearchPauseMs = 250;
inline constexpr int kListLimit = 200;

// The list's search box: a white 36-pixel field.
void styleField(QWidget* w);
// A field of the entry form (line edit, combo, date or number box): 36 pixels, blue border.
void formField(QWidget* w);
QLabel* fieldLabel(const QString& text, bool required = false);
QLabel* sectionTitle(const QString& text);
// The square blue "+" beside a field that adds a customer, supplier or product.
QPushButton* plusButton(const QString& tip);
// A white card with a rounded border of the given colour.
QFrame* card(const QString& objectName, const QString& border = QStringLiteral("#e2e8f0"));
// A header chip: icon, caption and a value label returned through `value`. The value is
// plain text, shown whole (its chip grows with it).
QFrame* chip(const QString& icon, const QString& caption, QLabel** value);

// The coloured status of a list row; the status is stored text, shown as plain text, an
// empty one as "Draft".
QLabel* statusBadge(const QString& status);
// The badge's word and colours, for a list that paints it.
struct BadgeLook
{
    QString text;
    QString background;
    QString foreground;
};
BadgeLook statusBadgeLook(const QString& status);

// The scrolling body of a document form, added to `page` with the stretch: the main column
// at the left and the 280-pixel summary column at the top right.
struct FormBody
{
    QVBoxLayout* left = nullptr;
    QVBoxLayout* side = nullptr;
};
FormBody addFormBody(QVBoxLayout* page);
// The form's footer bar, added to `page`: "✕  Cancel" and the primary save button
// (`saveText`, at least `saveWidth` pixels wide) at its right.
struct FormFooter
{
    QPushButton* cancel = nullptr;
    QPushButton* save = nullptr;
};
FormFooter addFormFooter(QVBoxLayout* page, const QString& saveText, int saveWidth);

// The figures of a document's summary card, added to `sum`: the "Subtotal" line, the
// "Total Discount" box and the blue "Total Amount" box (object names lblSubtotal,
// spinDiscount, lblTotal).
struct SummaryTotals
{
    QLabel* subtotal = nullptr;
    QDoubleSpinBox* discount = nullptr;
    QLabel* total = nullptr;
};
SummaryTotals addSummaryTotals(QVBoxLayout* sum);
// The figures alone: their captions stand beside them.
void showSummaryTotals(QLabel* subtotal, QLabel* total, double subtotalAmount, double totalAmount);

// ---- Cells of a lines table -----------------------------------------------------------------

// A compact number cell of the lines table.
void styleCellSpin(QDoubleSpinBox* spin, int width);
QPushButton* deleteIconButton();
QPushButton* stepButton(const QString& text);
QWidget* centredInCell(QWidget* w);

// ---- Search popup ---------------------------------------------------------------------------

// Lays a product search's result list over `card`, just below `field` and as wide as it. It
// keeps its maximum height where the card has room, else shrinks to the room left (never
// below 60 pixels), and comes to the front. Does nothing while any of the three is missing.
void placeResultsBelow(QWidget* results, QWidget* field, QWidget* card);

// The products a search box offers for `query`: at most 40 from the catalogue's search,
// the results table emptied first (and hidden, nothing returned, for an empty query).
QList<QVariantMap> findProducts(QTableWidget* results, const QString& query);
// Appends one row of a product search's results: the name cell (`nameText` in bold, the
// product's id under Qt::UserRole and its SKU under Qt::UserRole + 1), the SKU, the stock
// in the product's units ("—" for a service; green in stock, red out of it), `price`, and
// whether serials are tracked ("Yes" / "No"). Returns the row.
int addResultRow(QTableWidget* results, const QVariantMap& item, const QString& nameText, double price,
                 bool trackingSerials);

// True when the signed-in role may view purchases: what goods cost (a product's purchase
// price, an invoice's purchase total) is shown to such a role only.
bool costShown();

// A form's product search box as the search steps below see it.
struct ItemSearch
{
    QLineEdit* field = nullptr;
    QTableWidget* results = nullptr;
    QWidget* card = nullptr;             // what the results are laid over
    std::function<void()> search;        // fills `results` from the field's text
    std::function<void(int row)> pick;   // makes a result row the chosen product
    std::function<bool()> picked;        // a product is chosen
    std::function<void()> addLine;       // adds the chosen product as a line
};
// The box of a form whose chosen product is `*chosen` (empty while none is).
ItemSearch itemSearch(QLineEdit* field, QTableWidget* results, QWidget* card, const QVariantMap* chosen,
                      std::function<void()> search, std::function<void(int row)> pick, std::function<void()> addLine);

// The end of a search that found `exactRow` (-1: none) with the typed text as its SKU: a
// scanned SKU is picked and added at once and the results close; otherwise the results
// are offered under the field, or hidden when there are none.
void offerResults(const ItemSearch& box, int exactRow);

// Return in the search box. A search still waiting out its `pause` runs first (from
// `minChars` typed characters); an open list adds its current row, its first when none is
// current; a chosen product is added; else the text is searched and its only row, or the
// row its SKU selected, is added.
void returnPressed(const ItemSearch& box, QTimer* pause, int minChars);

} // namespace SalesDocKit
