#pragma once

// Inside the installment documents: the records a document is built from, the text
// helpers every renderer shares, and the renderers themselves. Only the documents' own
// sources and their tests include this.

#include "printing/installmentdocs.h"

#include <QDate>
#include <QImage>
#include <QSize>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace InstallmentDocs {

// The shop block, each field read once per document. `logoUri` is the logo itself as a
// PNG data URI at the side the document asked for, empty without a readable logo.
struct Shop
{
    QString name;
    QString sub;
    QString addr;
    QString phone;
    QString email;
    QString tax;
    QString currency;
    QString footer;
    QString website;
    QString logoUri;
    QSize logoSize; // of the image in logoUri; invalid when unknown
};

// One product line of a contract invoice, in the unit it was sold in.
struct InvLine
{
    QString name;
    QString sku;
    QString serial;
    QString warranty;
    QString unit;
    double qty = 0;
    double price = 0;
    double total = 0;
};

struct ContractView
{
    QVariantMap c;                 // the contract row
    QList<InvLine> lines;          // the linked sale's lines, else the stored cart
    QList<QVariantMap> schedule;   // in sequence order
    QList<QVariantMap> payments;   // posted and reversed, newest first
    QString status;                // stored status, or "Overdue" when a row is past due
    int paidRows = 0;              // rows stored exactly "Paid"
    double installmentAmount = 0;  // amount of the first row due at least a cent
};

// One collection with the contract as it stood right after it was received: later
// collections never change it, and neither does a later reversal of this one or of an
// earlier one, so a reprint says what the customer was handed.
struct ReceiptView
{
    QVariantMap pay;
    QVariantMap c;
    QList<QVariantMap> allocs;     // with sequence_no and due_date, in sequence order
    double collectedThrough = 0;   // down payment + collections up to and including this one
    double outstandingAfter = 0;   // never below 0
    int paidRowsAfter = 0;
    int totalRows = 0;
    QString nextDue;               // yyyy-MM-dd of the first row still open; empty when none
    double nextDueAmount = 0;
    bool reversed = false;         // this collection has been reversed since
};

// ---- Sources and text helpers ---------------------------------------------------------

// A column of a row record as text or as a number; a missing key reads as empty or 0.
inline QString field(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}
inline double figure(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toDouble();
}

// A shop key (the branch-scoped ones through the branch settings), or `def`.
QString setting(const QString& key, const QString& def);
Shop loadShop(int logoSide);
QString logoDataUri(const QString& path, int maxSide);
QString imageToDataUri(const QImage& image);

// Escaped for HTML, quotes included.
QString esc(const QString& s);
// 1,234.50
QString num(double v);
// The shop's currency (escaped), a blank and num(v): ready HTML.
QString money(const Shop& shop, double v);
// 2, or 2.50 when not whole.
QString qtyText(double q);
QString dateOnly(const QString& s);
QString frequencyText(const QVariantMap& c);
QString methodText(const QVariantMap& c);
// "Paid", "Overdue" for an open row due before `today`, else the stored status.
QString rowStatus(const QVariantMap& row, const QDate& today = QDate::currentDate());
QString allocLabel(const QVariantMap& a);

bool loadContract(const QString& contractId, ContractView& v);
bool loadReceipt(const QString& paymentId, ReceiptView& r);

// ---- A4 contract invoice and its blocks -----------------------------------------------

QString headerBlockA4(const Shop& s);
QString sectionHead(const QString& t);
// `k` is escaped, `v` goes in as given (escaped text or ready HTML).
QString kvRow(const QString& k, const QString& v, bool bold);
QString badge(const QString& status);
// The contract number's Code 39 bars, one pixel a narrow element.
QImage code39Image(const QString& text, int barHeight);
QString contractInvoiceA4(const Shop& s, const ContractView& v);

// ---- Thermal documents and their blocks -----------------------------------------------

const QString& thermalDash();
QString thermalHead(const Shop& s, const QString& title);
QString tMeta(const QString& k, const QString& v);
// `val` goes in as given (number text or ready HTML).
QString tTot(const QString& lab, const QString& val, bool bold);
QString thermalFoot(const Shop& s);
QString contractInvoiceThermal(const Shop& s, const ContractView& v);

// ---- Collection receipts --------------------------------------------------------------

QString receiptThermal(const Shop& s, const ReceiptView& r);
QString receiptBoxed(const Shop& s, const ReceiptView& r);

} // namespace InstallmentDocs
