#pragma once

#include <QList>
#include <QString>

// The A4 invoice templates of sales and purchase invoices: the "modern" page drawn from
// one invoice record, the choice of template for the current branch, and the sample pages
// the settings page shows next to that choice. Only text is built here; callers preview
// or print it.
namespace A4Invoice {

struct Line
{
    QString name;
    QString unit;  // empty prints "pcs"
    double qty = 0;
    double price = 0;  // unit price before VAT
    double vatPct = 0; // 0 or less: no VAT on the line
};

struct Doc
{
    QString invoiceNo;
    QString date;
    QString heading;    // empty prints "Invoice Number"
    QString barcodeUri; // data: URI, inserted as it is
    QString logoUri;    // data: URI, inserted as it is; empty prints the shop name instead
    QString partyLabel = QStringLiteral("Invoice To:");
    QString partyName;
    QString partyEmail;
    QString partyMobile;
    QString partyAddress;
    QString shopName;
    QString shopSub;
    QString shopPhone;
    QString shopEmail;
    QString shopTax;
    QString shopAddress;
    QString website;
    QString currency; // printed after the amounts of the totals block
    QList<Line> lines;
    double discount = 0;
    double paid = 0;
    double dueDiscount = 0; // taken off the due at settlement; shown when there is one
    QString footer;
    QString paidLabel = QStringLiteral("Paid Amount");
    QString dueLabel = QStringLiteral("Amount Due");
};

QString renderModern(const Doc& d);
// Fills the VAT rate (always) and, when `unit` is blank, the unit name of a catalogue item.
void lookupItem(int itemId, QString& unit, double& vatPct);
// An img element for a data: URI, scaled down (never up) to fit maxW x maxH.
QString fitImg(const QString& uri, int maxW, int maxH);
// Cents, halves away from zero.
double round2(double v);
QString esc(const QString& s);
QString num(double v);

const QString& keyClassic();
const QString& keyModern();
// The template key in force for the current branch: "modern" or "classic".
QString currentTemplate();
QString previewHtml(const QString& templateKey);
Doc sampleDoc();
QString sampleBarcodeUri();
QString classicSampleHtml();

} // namespace A4Invoice
