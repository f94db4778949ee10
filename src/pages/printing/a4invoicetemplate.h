#pragma once

#include <QList>
#include <QString>

#include <optional>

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
    // A line of a stored document: what it was sold at, after its own discount. When set,
    // the line prints this amount and its discount instead of price x quantity and VAT.
    std::optional<double> amount;
    double discount = 0;
};

// The figures of a stored document, printed as they were recorded: nothing is worked out
// again from prices or from today's catalogue.
struct Stored
{
    double subtotal = 0; // the lines' amounts
    double tax = 0;      // the VAT the document charged, one total
    double invoiced = 0; // subtotal - discount + tax
    double returned = 0; // what returns took off the document
    double due = 0;      // still owed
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
    // Set for a stored document: the totals block prints these.
    std::optional<Stored> stored;
    QString footer;
    QString paidLabel = QStringLiteral("Paid Amount");
    QString dueLabel = QStringLiteral("Amount Due");
};

QString renderModern(const Doc& d);
// Fills the VAT rate (always) and, when `unit` is blank, the unit name of a catalogue item.
// A stored document prints its own tax: callers of one use this for the unit alone.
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
