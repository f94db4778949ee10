/*
 * Builds and runs the single INSERT that starts a quotation or a sale order, with the names that
 * differ between the two taken from the HeaderTable and every value bound. The column text and the
 * value list grow side by side and must keep the same order. Once the row is in, its number and
 * row id go to NumberMarks.
 */
#include "data/documents/orderdocuments.h"

#include "data/documents/numbermarks.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

namespace OrderDocuments {

bool insertHeader(const QSqlDatabase& db, const HeaderTable& kind, const QString& number, const QVariantMap& header,
                  const Advance& advance, int branchId, const QString& branchSnapshot, QString* err)
{
    QString snapshot = text(header, "invoice_settings_json").trimmed();
    if (snapshot.isEmpty())
        snapshot = branchSnapshot;
    // A status key that is present is taken over even when empty; only a missing key becomes
    // Draft.
    const QString status = header.contains(QStringLiteral("status")) ? text(header, "status") : QStringLiteral("Draft");
    QString columns = QStringLiteral("%1, customer_id, customer_name, customer_phone, %2, %3, subtotal, discount, total, "
                                     "advance_amount, advance_payment_method, advance_account_id, advance_reference, "
                                     "status, ")
                          .arg(QLatin1String(kind.number), QLatin1String(kind.date), QLatin1String(kind.until));
    // The parameter `number` hides the helper of the same name, so the amounts call it with its
    // namespace.
    QVariantList values{number,
                        textValue(header, "customer_id"),
                        textValue(header, "customer_name"),
                        textValue(header, "customer_phone"),
                        textValue(header, kind.date),
                        textValue(header, kind.until),
                        OrderDocuments::number(header, "subtotal"),
                        OrderDocuments::number(header, "discount"),
                        OrderDocuments::number(header, "total"),
                        advance.amount,
                        advance.method,
                        advance.accountId,
                        advance.reference,
                        status};
    // Name and value are added in the same step, or the INSERT would have more columns than marks.
    if (kind.sourceQuotation) {
        columns += QStringLiteral("source_quotation, ");
        values << textValue(header, "source_quotation");
    }
    columns += QStringLiteral("notes, created_by, branch_id, invoice_settings_json");
    values << textValue(header, "notes") << text(header, "created_by") << branchId << snapshot;
    QStringList marks;
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(QLatin1String(kind.table), columns, marks.join(QLatin1Char(','))),
                       values))
        return StockSql::fail(err, StockSql::errorText(q, QLatin1String(kind.failure)));
    // q must still hold the INSERT here, as the row id is read from it.
    NumberMarks::noteInserted(db, QLatin1String(kind.table), QLatin1String(kind.number), number,
                              q.lastInsertId().toLongLong());
    return true;
}

} // namespace OrderDocuments
