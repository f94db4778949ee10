#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// Customer and supplier statements: the statement lines built from a party's ledger,
// payments, returns and due payments, and the A4 page for a period. The print dialog
// lives with the pages (pages/printing/ledgerstatementdialog.h).
namespace LedgerPrint {

enum Kind { Customer = 0, Supplier = 1 };

struct Line
{
    QDate date;
    bool dateValid = false;
    QString particular;
    QString vch;
    QString type;
    double debit = 0;
    double credit = 0;
    int seq = 0; // 1-based position of the ledger row the line comes from
    int sub = 0; // 0: the row itself; 1, 2, ...: lines derived from it
};

using Links = QMap<QString, QList<QVariantMap>>;

QList<Line> buildCustomerLines(const QList<QVariantMap>& ledger, const QList<QVariantMap>& payments,
                               const QList<QVariantMap>& returns, const QList<QVariantMap>& duePayments);
QList<Line> buildSupplierLines(const QList<QVariantMap>& ledger, const QList<QVariantMap>& payments,
                               const QList<QVariantMap>& duePayments);
void addPaymentLines(QList<Line>& out, Kind kind, const Links& linksByInvoice, const QString& invoiceRef,
                     const QDate& invDate, bool invDateValid, double paid, const QString& fallbackMethod, int seq);
void allocateCustomerDuePayments(const QList<QVariantMap>& ledger, Links& links, const QList<QVariantMap>& duePayments);
void allocateSupplierDuePayments(const QList<QVariantMap>& ledger, Links& links, const QList<QVariantMap>& duePayments);
QString payLabel(const QString& prefix, const QString& method);
void sortLines(QList<Line>& lines);
QDate parseDate(const QString& v);
QString fmtDate(const QDate& d);
QString num(double v);

// The whole statement of one party for the period from..to (both inclusive).
QString buildHtml(Kind kind, const QString& accountName, const QDate& from, const QDate& to,
                  const QList<Line>& allLines);
QString setting(const QString& key, const QString& def);

} // namespace LedgerPrint
