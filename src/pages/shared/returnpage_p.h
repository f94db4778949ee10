#pragma once

// What the return page's source files share: the texts and columns that differ between the
// sale and the purchase page, and the small builders of its widgets. Used only inside
// src/pages/shared.

#include "pages/shared/returnallocation.h"
#include "pages/shared/returnkit.h"
#include "pages/shared/returnpage.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidgetItem>
#include <QTextDocument>

namespace ReturnPageKit {

using namespace ReturnKit;

using ReturnAllocation::kQtyTolerance;
// Parties offered per search; typing narrows the list instead of loading every party.
constexpr int kHistorySearchDelayMs = 250;
// The total line in the window's language: it is written again whenever a line changes,
// long after the window's pass over the page.
inline QString totalLine(const QString& amount)
{
    return LanguageManager::currentText(QStringLiteral("Total: %1")).arg(amount);
}
// The product's and the serial's least widths while the list is empty.
constexpr int kEmptyProductRoom = 120;
constexpr int kEmptySerialRoom = 100;
const QString kNoAmount = QStringLiteral("\u09F30.00");

inline QString money(double v)
{
    return UiStyle::money(v);
}

// Tool tips guess at rich text: text from data that looks like markup is shown escaped.
inline QString plainTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

// Sale columns; the purchase table has "In Stock" at 6, shifting the rest one place.
enum SaleColumn { ColProduct = 0, ColSerial, ColInvoice, ColDate, ColInvoiced, ColReturned, ColQty, ColPrice,
                  ColAmount, ColReason, ColExtra };
constexpr int kPurchaseStockColumn = 6;

inline QLineEdit* readOnlyField(const QString& objectName)
{
    auto* e = new QLineEdit;
    e->setObjectName(objectName);
    e->setReadOnly(true);
    fixField(e, false);
    return e;
}

inline QLabel* plainLabel(const QString& text, const QString& css)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(css);
    return l;
}

inline QTableWidgetItem* boldItem(const QString& text, Qt::Alignment a)
{
    QTableWidgetItem* it = makeItem(text, a);
    QFont f = it->font();
    f.setBold(true);
    it->setFont(f);
    return it;
}

} // namespace ReturnPageKit

// Everything that differs between the sale and the purchase page.
struct ReturnPage::Side
{
    QString module;
    QString formName, bodyName;
    QString historyTitle, newCaption;
    QString title, subtitle, searchHeading;
    QString partyCaption, partyPlaceholder, filterPlaceholder, searchHint;
    QString partyField, dueCaption, refundHint, saveCaption, documentName;
    QString firstText, firstData;
    bool walkIn = false;
    QStringList columns;
    QList<int> widths;
    QStringList allocColumns;
    QString emptyRow;
    QString invoiceKey, invoicedKey, priceKey;
    // Object names of the form's party widgets, so each page's fields are found by name.
    QString comboName, filterName, nameName, phoneName, invoicesName, dueName;
};
