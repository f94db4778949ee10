// Running a pharmacy report (its count, its totals over every row and one page cut by the
// database) and writing a result as CSV or as a printable HTML document.

#include "pharmacy/pharmacyreports_p.h"
#include "data/settings/quantitytext.h"

#include "core/csvwriter.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacysql.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace Pharmacy {

namespace {

// The table name is fixed, but a temp table belongs to its connection, so runs on separate
// connections do not meet. Two overlapping runs on one connection would share it.
const QString kReportScratch = QStringLiteral("ph_report_rows");

// Binds the values by position, so `params` must follow the order of the question marks in `sql`.
// On false the reason stays in `q`, where callers read lastError().
bool runReportStatement(QSqlQuery& q, const QString& sql, const QVariantList& params)
{
    // Must be set before the statement runs. The rows are then read once, front to back, without
    // the result being cached for going back.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : params)
        q.addBindValue(v);
    return q.exec();
}

// The scratch table of a run that works its rows out once; gone when the run ends.
class ReportScratch
{
public:
    explicit ReportScratch(QSqlDatabase db) : m_db(db) {}
    // Runs on every way out of runReport, early error returns included. Queries that read the
    // table must be finished by then, as SQLite refuses to drop a table that is still being read.
    ~ReportScratch()
    {
        if (m_made)
            drop();
    }
    // A copy would drop the table while the other object still counts on it.
    ReportScratch(const ReportScratch&) = delete;
    ReportScratch& operator=(const ReportScratch&) = delete;

    // `sql` must be a non-empty SELECT, and `err` must not be null. The values are bound into the
    // CREATE itself, so the table holds finished rows and later reads need no parameters.
    bool make(const QString& sql, const QVariantList& params, QString* err)
    {
        // A table of this name left on the connection would make the CREATE fail.
        drop();
        QSqlQuery q(m_db);
        if (!runReportStatement(q, QStringLiteral("CREATE TEMP TABLE %1 AS ").arg(kReportScratch) + sql, params)) {
            *err = q.lastError().text();
            return false;
        }
        m_made = true;
        return true;
    }

private:
    void drop()
    {
        QSqlQuery q(m_db);
        // The temp. prefix keeps the drop away from a table of the same name in the main database.
        q.exec(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(kReportScratch));
    }

    QSqlDatabase m_db;
    bool m_made = false;
};

// A report number: empty for null, a whole number without decimals, else two decimals.
QString reportNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text that is no number, NaN and infinity give an empty cell like null does, not a misleading
    // 0.
    if (!ok || !std::isfinite(d))
        return QString();
    const double whole = std::round(d);
    // Absorbs the noise of summed doubles: 3.99999 is 0.00001 from 4 and is written as 4, while
    // 3.995 is 0.005 away and keeps two decimals.
    if (std::fabs(d - whole) < 0.00005)
        return CsvWriter::encodeNumber(whole, 0);
    return CsvWriter::encodeNumber(d, 2);
}

QString reportCellText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString();
}

} // namespace

// Builds the definition, works the rows out once if asked, then reads the summary, the page and
// the page's stock. The first failure returns at once with `error` set and `rows` empty, though
// the count and totals may already be filled.
ReportResult runReport(QSqlDatabase db, ReportId id, const ReportFilter& given, const QDate& todayIn)
{
    ReportFilter f = given;
    // Settled once, so the definition and the page stock read the same branches, and the
    // dereference near the end always finds a value.
    if (!f.branches)
        f.branches = ReportBranches::current();
    ReportResult r;
    r.id = id;
    // One date serves the whole run, even if midnight passes during it.
    const QDate today = todayIn.isValid() ? todayIn : QDate::currentDate();
    const int warnDays = loadConfig(db).expiryWarningDays;
    const ReportEngine::Definition definition = ReportEngine::build(id, f, today, warnDays);
    r.title = definition.title;
    r.columns = definition.cols;
    r.pageSize = f.pageSize;
    // Only the lower end is clamped. A page past the last one gives no rows and keeps its number.
    r.page = std::max(1, f.page);

    ReportScratch scratch(db);
    QString source = QStringLiteral("(") + definition.sql + QLatin1Char(')');
    QVariantList sourceParams = definition.params;
    QString order;
    if (definition.once && !definition.sql.isEmpty()) {
        if (!scratch.make(definition.sql, definition.params, &r.error))
            return r;
        source = QStringLiteral("temp.") + kReportScratch;
        // The values were used up in filling the table; binding them again to statements without
        // placeholders would fail.
        sourceParams.clear();
        // The table was filled in the report's order, so rowid brings that order back; a plain
        // SELECT promises none.
        order = QStringLiteral(" ORDER BY rowid");
    }

    // The count and the totals in one pass over the report's rows.
    QStringList sums;
    for (const ReportColumn& c : std::as_const(r.columns)) {
        // SUM over no rows is NULL, hence the COALESCE to 0. The alias lets the total be found by
        // column key, and the key goes into the SQL as it is, so it must be a valid column name.
        if (c.total)
            sums << QStringLiteral("COALESCE(SUM(%1),0) AS %1").arg(c.key);
    }
    {
        QSqlQuery q(db);
        // A report worked out once ignores its own summary statement and counts the scratch table.
        const bool own = !definition.summarySql.isEmpty() && !definition.once;
        const QString summary = own ? definition.summarySql
                                    : QStringLiteral("SELECT COUNT(*)")
                + (sums.isEmpty() ? QString() : QLatin1Char(',') + sums.join(QLatin1Char(',')))
                + QStringLiteral(" FROM ") + source;
        if (!runReportStatement(q, summary, own ? definition.summaryParams : sourceParams)) {
            r.error = q.lastError().text();
            return r;
        }
        if (q.next()) {
            // The count is read by position and the totals by name, so a summary statement must
            // put its count first.
            r.totalRows = q.value(0).toInt();
            QVariantMap totals = PharmacySql::rowMap(q);
            for (const ReportColumn& c : std::as_const(r.columns)) {
                if (c.total)
                    r.totals.insert(c.key, totals.value(c.key));
            }
        }
    }

    // As with the summary, the scratch table takes precedence over the report's own page
    // statement.
    const bool ownPage = !definition.pageSql.isEmpty() && !definition.once;
    QString page = ownPage ? definition.pageSql : QStringLiteral("SELECT * FROM ") + source + order;
    QVariantList pageParams = ownPage ? definition.pageParams : sourceParams;
    QString limit;
    // Without a limit all rows form page 1, whatever page was asked for.
    if (f.pageSize < 1) {
        r.page = 1;
        r.pageCount = 1;
    } else {
        limit = QStringLiteral(" LIMIT ? OFFSET ?");
        // Page 3 of 50 binds limit 50 and offset 100. The product is taken in 64 bits so that a
        // high page number cannot overflow.
        pageParams << f.pageSize << qint64(r.page - 1) * f.pageSize;
        // Rounds up: 101 rows at 50 a page give (101 + 49) / 50 = 3. An empty report still has one
        // page.
        r.pageCount = std::max(1, int((qint64(r.totalRows) + f.pageSize - 1) / f.pageSize));
    }
    // The marker is replaced even when the limit is empty, since left in place it would break the
    // statement.
    if (ownPage)
        page.replace(QStringLiteral("{LIMIT}"), limit);
    else
        page += limit;
    QList<QVariantMap> rows;
    {
        QSqlQuery q(db);
        if (!runReportStatement(q, page, pageParams)) {
            r.error = q.lastError().text();
            return r;
        }
        while (q.next())
            rows << PharmacySql::rowMap(q);
    }
    // Runs after the page query has closed, and on the local rows, so a failed read never hands
    // out rows with their stock half filled.
    if (definition.pageStock && !ReportEngine::fillPageStock(db, rows, definition.warehouseId, *f.branches, today, &r.error))
        return r;
    r.rows = std::move(rows);
    return r;
}

// The numeric columns that hold a quantity of goods or a count of days rather than money.
bool isQuantityColumn(const QString& key)
{
    // Keys match exactly, case included. A new quantity column has to be listed here, or the CSV
    // rounds it to two decimals like money.
    static const QStringList keys{QStringLiteral("qty"),     QStringLiteral("free_qty"),  QStringLiteral("good"),
                                  QStringLiteral("quar"),    QStringLiteral("dmg"),       QStringLiteral("stock"),
                                  QStringLiteral("sold"),    QStringLiteral("returned"),  QStringLiteral("shortfall"),
                                  QStringLiteral("min_stock"), QStringLiteral("days_left"), QStringLiteral("idle_days")};
    return keys.contains(key);
}

QString reportToCsv(const ReportResult& r)
{
    CsvWriter::Options options;
    // The mark is put in front of the finished string below; having the writer add one too would
    // double it.
    options.byteOrderMark = false;
    options.lineEnd = CsvWriter::LineEnd::Lf;
    options.quoting = CsvWriter::Quoting::Always;
    CsvWriter w(options);
    // Text cells go through the writer's text rule, which also keeps a synced or typed
    // name that starts like a formula from running in a spreadsheet; numbers stand bare.
    const auto number = [&w](const QVariant& v, const QString& key = QString()) {
        const QString n = reportNumber(v);
        if (n.isEmpty()) {
            // The empty cell is still written, or the cells after it would shift one column left.
            w.text(QString());
            return;
        }
        // A quantity as stored, to the third decimal (0.335 tablets, not 0.34); days whole.
        if (isQuantityColumn(key)) {
            const QString shown = QuantityText::qty(v.toDouble());
            const qsizetype dot = shown.indexOf(QLatin1Char('.'));
            // The decimals are counted from the shown text: "0.335" has 5 characters with its dot
            // at 1, so 5 - 1 - 1 = 3; a text without a dot gets 0.
            w.number(shown.toDouble(), dot < 0 ? 0 : int(shown.size() - dot - 1));
            return;
        }
        w.number(n.toDouble(), n.contains(QLatin1Char('.')) ? 2 : 0);
    };
    for (const ReportColumn& c : r.columns)
        w.text(c.label);
    w.endRow();
    for (const QVariantMap& row : r.rows) {
        for (const ReportColumn& c : r.columns) {
            if (c.numeric)
                number(row.value(c.key), c.key);
            else
                w.text(reportCellText(row.value(c.key)));
        }
        w.endRow();
    }
    if (!r.totals.isEmpty()) {
        bool labelled = false;
        for (const ReportColumn& c : r.columns) {
            if (c.total) {
                number(r.totals.value(c.key), c.key);
            } else {
                // The label goes in the first column without a total and later ones stay blank. If
                // every column has a total, no label appears.
                w.text(labelled ? QString() : QStringLiteral("TOTAL"));
                labelled = true;
            }
        }
        w.endRow();
    }
    return QChar(0xFEFF) + QString::fromUtf8(w.data());
}

QString reportToHtml(const ReportResult& r, const QString& heading, const ReportFilter& f)
{
    QString h = QStringLiteral(
        "<html><head><meta charset=\"utf-8\"><style>body{font-family:Arial,Tahoma,sans-serif;font-size:11px;"
        "color:#000}h2{margin:0 0 2px}table{border-collapse:collapse;width:100%}th,td{border:1px solid #444;"
        "padding:3px 5px}th{background:#eee}td.n{text-align:right}tr.t td{font-weight:bold;background:#f5f5f5}"
        "</style></head><body>");
    // Both texts are filled in by one arg() call, so a "%2" inside the heading is not taken for a
    // placeholder.
    h += QStringLiteral("<h2>%1</h2><div>%2</div>").arg(heading.toHtmlEscaped(), r.title.toHtmlEscaped());
    // An open end prints as "..."; with both ends open the line is left out.
    if (f.from.isValid() || f.to.isValid()) {
        const auto day = [](const QDate& d) {
            return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("...");
        };
        h += QStringLiteral("<div>Period: %1 - %2</div>").arg(day(f.from), day(f.to));
    }
    h += QStringLiteral("<br><table><tr>");
    for (const ReportColumn& c : r.columns)
        h += QStringLiteral("<th>%1</th>").arg(c.label.toHtmlEscaped());
    h += QStringLiteral("</tr>");
    for (const QVariantMap& row : r.rows) {
        h += QStringLiteral("<tr>");
        for (const ReportColumn& c : r.columns) {
            if (c.numeric)
                h += QStringLiteral("<td class=\"n\">%1</td>").arg(reportNumber(row.value(c.key)));
            else
                h += QStringLiteral("<td>%1</td>").arg(reportCellText(row.value(c.key)).toHtmlEscaped());
        }
        h += QStringLiteral("</tr>");
    }
    if (!r.totals.isEmpty()) {
        h += QStringLiteral("<tr class=\"t\">");
        bool labelled = false;
        for (const ReportColumn& c : r.columns) {
            if (c.total) {
                h += QStringLiteral("<td class=\"n\">%1</td>").arg(reportNumber(r.totals.value(c.key)));
            } else {
                h += QStringLiteral("<td>%1</td>").arg(labelled ? QString() : QStringLiteral("TOTAL"));
                labelled = true;
            }
        }
        h += QStringLiteral("</tr>");
    }
    // Counts the whole report, not the rows above: a page of 50 out of 120 says 120.
    h += QStringLiteral("</table><div>%1 record(s)</div></body></html>").arg(r.totalRows);
    return h;
}

} // namespace Pharmacy
