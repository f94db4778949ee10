#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

// Printed pharmacy documents: one plain record a builder fills and a renderer turns into a
// complete, self-contained HTML page (A4, or an 80 mm / 58 mm thermal roll). Every text in
// the record is plain text; the renderers escape it, and no value taken from the record
// ever lands inside an HTML attribute.
namespace Pharmacy::Docs {

// One item line.
struct Row
{
    QString name;
    QString strength; // printed after the name
    QString batch;
    QString mfg;    // as stored ("yyyy-MM-dd" or shorter)
    QString expiry; // as stored ("yyyy-MM-dd" or shorter)
    QString note;   // printed under the line
    double qty = 0;     // charged quantity, base units
    double bonus = 0;   // free quantity, base units
    double mrp = 0;     // per unit
    double rate = 0;    // unit rate charged
    double discPct = 0; // trade discount, percent of rate x qty
    double amount = 0;  // line amount in money
};

// One line of the totals block; `value` is already a money text.
struct Total
{
    QString label;
    QString value;
    bool big = false; // the document total
};

struct Doc
{
    QString title;
    QString partyLabel = QStringLiteral("Customer");
    QString partyName; // the thermal page prints "WALK-IN" when empty
    QString partyPhone;
    QString partyAddress;
    QString rateHead = QStringLiteral("Rate");
    QString dateTime;    // as stored: "yyyy-MM-dd", "yyyy-MM-dd hh:mm" or "yyyy-MM-dd hh:mm:ss"
    QString barcodeText; // the document number, as Code 39 under a thermal receipt
    QList<QPair<QString, QString>> meta; // header facts, in order
    QList<Row> rows;
    QList<Total> totals;
    double grandTotal = 0; // spelled in words on A4
    QString notes;
    QString footerNote;
    QString preparedBy;
};

// True only in the Pharmacy business mode (not Hybrid), and never on a closed connection:
// then the other screens print the pharmacy layout instead of their own.
bool pharmacyOnly(QSqlDatabase db);
// The shop's `invoice_type` for the current branch as stored, "a4" when it is blank.
QString invoiceTypeSetting(QSqlDatabase db);
// The page of `d`: "thermal80" and "thermal58" (exactly) are the rolls, anything else A4.
QString render(QSqlDatabase db, const Doc& d, const QString& invoiceType);

// A stored sale or purchase (by its document number) as a pharmacy invoice in the layout
// `invoiceType`; empty when the document does not exist.
QString saleInvoice(QSqlDatabase db, const QString& saleId, const QString& invoiceType);
QString purchaseInvoice(QSqlDatabase db, const QString& purchaseId, const QString& invoiceType);

} // namespace Pharmacy::Docs
