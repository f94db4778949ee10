/*
 * Writes the sales that match the list's search to a CSV file the user names. The one slot here
 * checks the permission, reads the rows in the list's sort order, asks for a path, fills a
 * CsvWriter in memory order and saves it in one call. It takes its filter from searchEdit and its
 * order from m_sortColumn and m_sortAsc, and changes none of them. A refusal, an empty result or a
 * cancelled dialog ends it before a row is written.
 */
#include "pages/sales/saleswidget.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDateTime>
#include <QLineEdit>
#include <QStandardPaths>

#include <algorithm>

// Every sale matching the list's search, in the list's order, to a CSV file.
void SalesWidget::onExportSales()
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("export")))
        return;
    const QString search = searchEdit ? searchEdit->text() : QString();
    // The rows are read before a path is asked for, so an empty result is told without opening the
    // file dialog.
    const QList<QVariantMap> rows = DatabaseManager::instance().getAllSales(search, -1, 0, m_sortColumn, m_sortAsc);
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No sales data to export."));
        return;
    }
    const QString name =
        QStringLiteral("sales_export_%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = Dialogs::getSaveFileName(this, QStringLiteral("Export Sales"), name,
                                                  QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty())
        return;

    CsvWriter::Options options;
    options.byteOrderMark = true;
#ifdef Q_OS_WIN
    options.lineEnd = CsvWriter::LineEnd::CrLf;
#else
    options.lineEnd = CsvWriter::LineEnd::Lf;
#endif
    options.decimals = 2;
    CsvWriter csv(options);
    csv.row({QStringLiteral("SL"), QStringLiteral("Invoice"), QStringLiteral("Date"), QStringLiteral("Customer"),
             QStringLiteral("Phone"), QStringLiteral("Subtotal"), QStringLiteral("Discount"), QStringLiteral("Total"),
             QStringLiteral("Paid"), QStringLiteral("Due"), QStringLiteral("Payment Method"), QStringLiteral("Notes")});
    int sl = 0;
    for (const QVariantMap& r : rows) {
        const double total = r.value(QStringLiteral("total")).toDouble();
        const double paid = r.value(QStringLiteral("paid")).toDouble();
        // What is still owed, with a discount given on the due taken off: total 1000, paid 700,
        // due_discount 50 gives 250. A sale paid beyond its total would come out negative, so it
        // is held at 0.
        const double due = std::max(0.0, total - paid - r.value(QStringLiteral("due_discount")).toDouble());
        csv.integer(++sl)
            .text(r.value(QStringLiteral("sale_id")).toString())
            .text(r.value(QStringLiteral("sale_date")).toString().left(10))
            .text(r.value(QStringLiteral("customer_name")).toString())
            .text(r.value(QStringLiteral("customer_phone")).toString())
            .number(r.value(QStringLiteral("subtotal")).toDouble())
            .number(r.value(QStringLiteral("discount")).toDouble())
            .number(total)
            .number(paid)
            .number(due)
            .text(r.value(QStringLiteral("payment_method")).toString())
            .text(r.value(QStringLiteral("notes")).toString())
            .endRow();
    }
    QString err;
    if (!csv.save(path, &err)) {
        Dialogs::warning(this, QStringLiteral("Export failed"),
                         QStringLiteral("Could not open file for writing.") + (err.isEmpty() ? QString() : QLatin1Char('\n') + err));
        return;
    }
    // The path goes in last: a file name that holds a percent sign and a digit is then not taken
    // for a placeholder.
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 invoice(s) to:\n%2").arg(rows.size()).arg(path));
}
