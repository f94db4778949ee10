#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// The printed sale invoice as HTML: an 80 mm or 58 mm thermal receipt or the classic A4
// invoice. Everything it shows is handed in, so building the document reads nothing and
// the same input always gives the same text.
struct SaleInvoiceInput
{
    QString saleId;
    QVariantMap sale;          // the stored sale header
    QList<QVariantMap> lines;  // its lines, in stored order
    // Invoice settings as they apply to this sale (shop_name, invoice_type, ...); a key
    // that is missing takes its default.
    QHash<QString, QString> settings;
    QString typeOverride;       // "a4", "thermal80" or "thermal58" force the layout
    bool bonusEnabled = false;
    double customerTotalDue = 0; // the customer's whole due now, this invoice included
    QString employeeName;        // who is signed in, for a sale without its seller
    QString employeeRole;
    QDateTime now;               // the "Generated:" stamp, and the date of a sale without one
    QString logoUri;
    QString barcodeUri;
    // What the invoice's returns took off its stored total, and the tax inside that.
    double returnedTotal = 0;
    double returnedTax = 0;
};

struct SaleInvoiceDoc
{
    QString html;
    bool isThermal = false;
    double thermalWidthMm = 80;
    QString invoiceType;
};

// Figures shared by every layout. The due counts the discount given when it was collected,
// so a sale settled by a discount is paid.
// Printed as stored: Subtotal - Discount + Tax is the Total as invoiced; Returned comes off
// that, and the rest less Paid (and a due discount) is the Due.
struct SaleInvoiceFigures
{
    double subtotal = 0;
    double discount = 0;
    double tax = 0;      // the VAT the sale charged (what its returns took back included)
    double invoiced = 0; // subtotal - discount + tax
    double returned = 0;
    double total = 0;    // as it stands, after its returns
    double paid = 0;
    double advanceApplied = 0;
    double additionalPaid = 0;
    double due = 0;
    double previousDue = 0;
    QString payStatus; // "paid", "partial" or "unpaid"
};

QString invoiceSettingDefault(const QString& key);
// The layout to use: the override when it is one of the three types, else the setting.
QString resolveInvoiceType(const QString& setting, const QString& override);
SaleInvoiceFigures saleInvoiceFigures(const QVariantMap& sale, double customerTotalDue, double returnedTotal = 0,
                                      double returnedTax = 0);
SaleInvoiceDoc buildInvoiceHtml(const SaleInvoiceInput& in);
