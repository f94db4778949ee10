#pragma once

#include "pages/shared/customerpricing.h"
#include "ui/combokeys.h"

#include <QString>
#include <QValidator>
#include <QVariantMap>

// Small pieces of the point-of-sale page that stand on their own: style sheets, the
// received-amount parser and validator, customer prices and display texts.
namespace PosStyles {

// The customer name of a sale to no customer on file.
inline const QString kWalkIn = QStringLiteral("Walk-in Customer");

// Whether the customer box shows the walk-in entry: its English name or the name the
// window's language shows for it. What is stored for it is kWalkIn in every language.
inline bool showsWalkIn(const QString& shown)
{
    const QString text = shown.trimmed();
    return text == kWalkIn || ComboKeys::english(text) == kWalkIn;
}

// The grey down-chevron of the page's combo boxes, drawn by the program into this
// process's own private image folder (never a fixed name in the shared temporary folder).
// Empty when it cannot be written; the combos then show no arrow image.
QString comboArrowPath();
QString popupCss(const QString& bg, const QString& border, const QString& text);
QString comboCss(const QString& bg, const QString& border, const QString& focus, const QString& text, int radius,
                 int fontPx);

// An amount as the cashier types it: blanks around it and "," group separators are
// ignored ("1,000" is 1000). *ok is false, and the result 0, for anything else.
double parseAmount(const QString& text, bool* ok = nullptr);

// Accepts only what parseAmount reads (digits with "," separators and one "." part) and
// the empty text; a partly typed number is intermediate.
class AmountValidator : public QValidator
{
    Q_OBJECT
public:
    explicit AmountValidator(QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};

// The customer price rule shared with the sales form.
using CustomerPricing::effectiveUnitPrice;
using CustomerPricing::isWholesaleCustomerType;

// Category buttons: the palette row of button k (0: "All"), its colours and icon, and the
// button text with "&" doubled so that it is not taken as a shortcut marker.
struct CategoryPalette
{
    const char* background;
    const char* text;
    QString icon;
};
int categoryPaletteRow(int buttonIndex);
CategoryPalette categoryPalette(int row);
QString categoryButtonText(int row, const QString& title, int count);
QString categoryButtonText(int row, const QString& title, const QString& count);

// The first batch of cards for a grid of `cols` columns: at least 60 and 8 rows' worth,
// in whole rows.
int firstGridBatch(int cols);
// Quantities in the cart: 3 decimals in grocery mode, else up to 2 without trailing zeros.
QString cartQuantityText(double quantity, const QString& unit);
// A number with up to `decimals` decimals, without trailing zeros and point.
QString trimmedNumber(double v, int decimals);

} // namespace PosStyles
