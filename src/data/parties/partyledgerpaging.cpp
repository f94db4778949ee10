// A statement read from a day, and one page of it, from the party's kept month sums and
// the rows of the months the read cuts into (see PartyMonthSums).

#include "data/databasemanager.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"
#include "data/parties/partyledger_p.h"
#include "data/parties/partymonthsums.h"

#include <QDebug>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

using PartyLedgerSql::Slice;
using PartyMonthSums::Month;

DatabaseManager& pagingDm()
{
    return DatabaseManager::instance();
}

// Money is added up in whole millionths, the unit the kept month sums are netted in here, so long
// totals come out the same in whatever order rows and months are added: 12.345 becomes 12345000. A
// double would gather a small error with each row.
qint64 pagingMicro(double v)
{
    return qRound64(v * 1000000.0);
}

// Turns a finished sum back into money. It is applied once at the end of each sum, so rounding
// does not build up on the way.
double pagingMoney(qint64 micro)
{
    return double(micro) / 1000000.0;
}

// What a statement row adds to its month, as the kept sums count it.
Month rowFigures(const QVariantMap& row, bool supplier)
{
    Month m;
    // A missing debit or credit reads as 0, so such a row still counts as a row but moves no
    // balance.
    const double debit = row.value(QStringLiteral("debit")).toDouble();
    const double credit = row.value(QStringLiteral("credit")).toDouble();
    m.debit = pagingMicro(debit);
    m.credit = pagingMicro(credit);
    m.rows = 1;
    const QString type = row.value(QStringLiteral("type")).toString();
    if (!supplier) {
        // For a sale the debit is its total, and what settled it is the credit plus the advance
        // applied to it. Debit 1000, credit 300 and advance 200 give docDebit 1000, docCredit 500
        // and docDue 500. A remainder of 0.001 or less counts as settled, and an overpaid sale
        // adds 0, so it cannot lower the dues of others.
        if (type == QLatin1String("Sale")) {
            const double advance = row.value(QStringLiteral("applied_advance")).toDouble();
            const double due = debit - credit - advance;
            m.docDebit = m.debit;
            m.docCredit = pagingMicro(credit + advance);
            m.docDue = due > 0.001 ? pagingMicro(due) : 0;
        }
    } else if (type == QLatin1String("Purchase") || type == QLatin1String("Raw Manufacture Purchase")
               || type == QLatin1String("Fixed Asset Purchase")) {
        // The sides are the reverse of a sale: a supplier's document has its total in credit and
        // what was paid on it in debit. docDue stays 0, because the open part also depends on the
        // returns made against the document, which this row does not hold.
        m.docDebit = m.debit;
        m.docCredit = m.credit;
    } else if (type == QLatin1String("Purchase Return") || type == QLatin1String("Raw Manufacture Return")) {
        // A supplier's return lowers what the shop owes, so it stands in debit. It is kept apart
        // from docDebit so that it is not taken for a payment.
        m.returns = m.debit;
    }
    return m;
}

// The change a month or a row makes to the balance, positive when more is owed: by the customer
// (debit less credit) or to the supplier (credit less debit). It has to agree in sign with
// runBalances, which carries on from the balance built here.
qint64 netOf(const Month& m, bool supplier)
{
    return supplier ? m.credit - m.debit : m.debit - m.credit;
}

// Adds the figures only; the month name of `into` is left as it was.
void addFigures(Month& into, const Month& m)
{
    into.debit += m.debit;
    into.credit += m.credit;
    into.rows += m.rows;
    into.docDebit += m.docDebit;
    into.docCredit += m.docCredit;
    into.docDue += m.docDue;
    into.returns += m.returns;
}

// Gives the excluded upper end of a month read: "2024-12" becomes "2025-01". Compared as text,
// every day of December sorts below it, also one stored with a time behind the date.
QString nextMonth(const QString& month)
{
    return QDate::fromString(month + QStringLiteral("-01"), Qt::ISODate).addMonths(1).toString(QStringLiteral("yyyy-MM"));
}

// One month of the range (or "~", the rows without a readable date): its kept figures
// until its rows are read, and the rows read one by one (those not dated year first).
struct RangeMonth
{
    // Set only for a month found in the kept sums. It stays false for a month known just from rows
    // in `others`, and for every month when the statement is read whole.
    bool kept = false;
    Month keptFigures;
    bool read = false;
    QList<QVariantMap> yearFirst;
    QList<QVariantMap> others;

    // The kept count stands for the year-first rows until these are read, and then their list
    // does. The rows in `others` are added either way, as they are not part of a dated month's
    // kept figures.
    qint64 count() const { return (kept && !read ? keptFigures.rows : yearFirst.size()) + others.size(); }
};

// The working state of one statement read. The party and the days are set first; place() and
// read() then fill `before` and `months`. Once `failed` is set, the rows gathered are incomplete
// and must not be shown.
struct PagedRead
{
    bool supplier = false;
    QString id;
    QDate from;
    QDate to;
    QString fromIso;
    QString toIso;
    qint64 before = 0; // millionths brought forward
    bool anythingBefore = false;
    // Keyed "yyyy-MM", so the map's own order is statement order, with "~" sorting after every
    // digit and thus last. The paging walks rely on this order.
    QMap<QString, RangeMonth> months;
    bool failed = false;

    // Files a row by its date: before the range, in one of its months, or after it.
    void place(const QVariantMap& row, bool yearFirst)
    {
        // Days are compared as text, which works because the key is year first. "2024-03-09" lies
        // before a range from "2024-03-10", while "2024-03-10 08:00" does not, as the longer text
        // sorts after its own prefix.
        const QString key = PartyLedgerSql::sortKey(row.value(QStringLiteral("date")).toString());
        if (key != QLatin1String("~") && key < fromIso) {
            before += netOf(rowFigures(row, supplier), supplier);
            anythingBefore = true;
            return;
        }
        // Only the day part is held against the last day; the whole key with a time behind it
        // would sort after `toIso` and drop out of the range.
        if (key != QLatin1String("~") && QStringView(key).left(10) > QStringView(toIso))
            return;
        // Creates the month when it is not there yet, which is how months without kept figures get
        // into the map.
        RangeMonth& m = months[key == QLatin1String("~") ? key : key.left(7)];
        (yearFirst ? m.yearFirst : m.others).append(row);
    }

    // Reads the year-first rows of the months, one read per run of months next to each other.
    void read(const QStringList& wanted)
    {
        QStringList run;
        // Reads the gathered run as one slice, from its first month up to, but not including, the
        // month after its last. A failed read still marks its months as read, so `failed` has to
        // be checked before their rows are used.
        const auto flush = [&] {
            if (run.isEmpty())
                return;
            QList<QVariantMap> rows;
            const Slice slice{Slice::YearFirst, run.first(), nextMonth(run.last())};
            const bool ok = supplier ? PartyLedgerSql::supplierRows(id, QString(), slice, rows)
                                     : PartyLedgerSql::customerRows(id, QString(), slice, rows);
            failed = failed || !ok;
            // From here on the months count by their rows, no longer by their kept figures. In a
            // month the range cuts into, place() sends the rows before the first day to `before`
            // and drops those after the last.
            for (const QString& m : std::as_const(run))
                months[m].read = true;
            for (const QVariantMap& row : std::as_const(rows))
                place(row, true);
            run.clear();
        };
        for (auto it = months.cbegin(); it != months.cend(); ++it) {
            // Skipping months already read matters because place() appends: a second read would
            // double their rows. Months without kept figures have no year-first rows to fetch.
            const bool want = wanted.contains(it.key()) && !it->read && it->kept;
            if (!want) {
                // A month with rows of its own between two wanted ones ends the run.
                if (it->kept)
                    flush();
                continue;
            }
            // With January and March wanted, a kept February splits them into two reads. When
            // February has no kept rows, one read from "2024-01" to before "2024-04" covers both
            // without bringing in anything else.
            run << it.key();
        }
        flush();
    }

    QList<QVariantMap> rowsOf(const QString& key)
    {
        // The month's rows in statement order. Year-first rows come sorted from the read, so a new
        // sort is needed only when rows stored another way have to be merged in.
        RangeMonth& m = months[key];
        QList<QVariantMap> rows = m.yearFirst;
        if (!m.others.isEmpty()) {
            rows += m.others;
            PartyLedgerSql::sortRows(rows);
        }
        return rows;
    }
};

// Purchase returns by the purchase they name and material returns (less their refunds) by
// their purchase, in the visible branches.
QHash<QString, double> supplierReturns(const QString& supplierId, const QString& materialName)
{
    QHash<QString, double> sums = PartyDocuments::supplierReturnsByDocument(supplierId);
    // Without a name in the material book the supplier has no material returns to look for.
    if (materialName.isEmpty())
        return sums;
    QSqlQuery q(pagingDm().database());
    // A material return counts only if its purchase exists in the same branch. What was refunded
    // on it is taken off: a return of 200 with 50 refunded lowers the open part of the purchase by
    // 150.
    q.prepare(QStringLiteral("SELECT TRIM(COALESCE(r.purchase_no,'')), COALESCE(SUM(COALESCE(r.total_amount,0) "
                             "- COALESCE(r.refund_amount,0)),0) FROM mfg_purchase_returns r "
                             "WHERE LOWER(TRIM(r.supplier)) = LOWER(TRIM(?)) AND EXISTS (SELECT 1 FROM mfg_purchases mp "
                             "WHERE mp.purchase_no = r.purchase_no AND mp.branch_id = r.branch_id) %1 GROUP BY 1")
                  .arg(pagingDm().branchFilterSql(QStringLiteral("r"))));
    q.addBindValue(materialName);
    if (!q.exec()) {
        // A failed read is logged and leaves the other returns in the map; it does not fail the
        // page.
        qWarning().noquote() << "Could not read the supplier's material returns:" << q.lastError().text();
        return sums;
    }
    while (q.next()) {
        // A return that names no purchase cannot be set against a document. The rest is added on,
        // since the map may already hold a sum under the same number.
        if (!q.value(0).toString().isEmpty())
            sums[q.value(0).toString()] += q.value(1).toDouble();
    }
    return sums;
}

// The open part, after its returns, of each purchase, material purchase and fixed asset of
// the supplier dated in the months `monthList` (year first), summed; each never below 0.
double supplierOpenIn(const QString& supplierId, const QString& materialName, const QStringList& monthList)
{
    // An empty list has no first or last month to build the bounds from.
    if (monthList.isEmpty())
        return 0.0;
    DatabaseManager& dm = pagingDm();
    // The months must come in ascending order, as the first and the last give the bounds. The
    // caller collects them from the sorted month map.
    const QString lo = monthList.first();
    const QString hi = nextMonth(monthList.last());
    QStringList marks;
    for (qsizetype i = 0; i < monthList.size(); ++i)
        marks << QStringLiteral("?");
    // The two bounds alone would also take in months in between that were already aged row by row;
    // the list of months keeps those out, so no document is counted twice.
    const QString inMonths = QStringLiteral(" AND %1 >= ? AND %1 < ? AND substr(%1,1,7) IN (%2)");
    QVariantList binds;
    // Besides returning the condition it adds that condition's values to `binds`. The placeholders
    // go by position, so each call must come right after the party's own value has been added, in
    // the order the parts stand in the statement.
    const auto monthsOf = [&](const QString& column) {
        binds << lo << hi;
        for (const QString& m : monthList)
            binds << m;
        return inMonths.arg(column, marks.join(QLatin1Char(',')));
    };
    QString docs;
    binds << supplierId;
    // Every part of the union gives the same three columns: the document's number, its total `c`
    // and what settled it `d`. For a purchase, a discount given on the due settles it just as a
    // payment does.
    docs = QStringLiteral("SELECT p.purchase_id AS ref, COALESCE(p.total,0) AS c, "
                          "COALESCE(p.paid,0) + COALESCE(p.due_discount,0) AS d FROM purchases p "
                          "WHERE p.supplier_id = ? %1")
               .arg(dm.branchFilterSql(QStringLiteral("p")))
         + monthsOf(QStringLiteral("p.purchase_date"));
    binds << supplierId;
    // For a fixed asset the settled part is worked out from its price and its remaining due, and
    // is never below 0. Assets without a price worth a cent are left out.
    docs += QStringLiteral(" UNION ALL SELECT a.asset_code, COALESCE(a.purchase_price,0), "
                           "MAX(0, COALESCE(a.purchase_price,0) - COALESCE(a.due_amount,0)) FROM assets a "
                           "WHERE a.supplier_id = ? AND COALESCE(a.purchase_price,0) > 0.009 %1")
                .arg(dm.branchFilterSql(QStringLiteral("a")))
          + monthsOf(QStringLiteral("a.purchase_date"));
    if (!materialName.isEmpty()) {
        // Adjusted returns are added back to the total and the paid amount, because the outer
        // query takes off all returns. Net total 800, paid 300 and an adjusted return of 200 with
        // 50 refunded give c = 1000, d = 350 and returns of 150, so 500 stays open, the same as
        // 800 - 300.
        const QString adjusted =
            QStringLiteral("(SELECT COALESCE(SUM(r.%1),0) FROM mfg_purchase_returns r WHERE r.purchase_no = m.purchase_no "
                           "AND COALESCE(r.adjusted,0)=1 AND r.branch_id = m.branch_id)");
        binds << materialName;
        docs += QStringLiteral(" UNION ALL SELECT m.purchase_no, COALESCE(m.net_total,0) + %1, "
                               "COALESCE(m.paid_amount,0) + %2 FROM mfg_purchases m WHERE m.status = 'Posted' "
                               "AND LOWER(TRIM(m.supplier)) = LOWER(TRIM(?)) %3")
                    .arg(adjusted.arg(QStringLiteral("total_amount")), adjusted.arg(QStringLiteral("refund_amount")),
                         dm.branchFilterSql(QStringLiteral("m")))
              + monthsOf(QStringLiteral("m.purchase_date"));
    }
    // The returns are not limited to the months: a return made later still lowers the open part of
    // the older document it names.
    QString returned = QStringLiteral("SELECT TRIM(rr.purchase_invoice) AS ref, COALESCE(rr.total_amount,0) AS amount "
                                      "FROM purchase_returns rr WHERE rr.supplier_id = ? %1")
                           .arg(dm.branchFilterSql(QStringLiteral("rr")));
    // The returns stand after the documents in the finished statement, so their values have to
    // follow those of the documents.
    QVariantList all = binds;
    all << supplierId;
    if (!materialName.isEmpty()) {
        returned += QStringLiteral(" UNION ALL SELECT TRIM(COALESCE(mr.purchase_no,'')), COALESCE(mr.total_amount,0) "
                                   "- COALESCE(mr.refund_amount,0) FROM mfg_purchase_returns mr "
                                   "WHERE LOWER(TRIM(mr.supplier)) = LOWER(TRIM(?)) AND EXISTS (SELECT 1 FROM "
                                   "mfg_purchases mq WHERE mq.purchase_no = mr.purchase_no AND mq.branch_id = mr.branch_id) %1")
                        .arg(dm.branchFilterSql(QStringLiteral("mr")));
        all << materialName;
    }
    // Each document less what was returned against it, the returns summed once per document.
    QSqlQuery q(dm.database());
    // Summing the returns per document before the join keeps each document to one row. A document
    // of 1000 with 400 paid and two returns of 100 leaves 400; joined to the single returns it
    // would appear twice, with 500 each time.
    if (!q.prepare(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN v > 0.001 THEN v ELSE 0 END),0) FROM ("
                                  "SELECT MAX(0, d.c - d.d - COALESCE(t.amount,0)) AS v FROM (%1) d LEFT JOIN ("
                                  "SELECT ref, SUM(amount) AS amount FROM (%2) WHERE ref <> '' GROUP BY ref) t "
                                  "ON t.ref = d.ref)")
                       .arg(docs, returned))) {
        qWarning().noquote() << "Could not read the supplier's older dues:" << q.lastError().text();
        return 0.0;
    }
    for (const QVariant& v : std::as_const(all))
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "Could not read the supplier's older dues:" << q.lastError().text();
        return 0.0;
    }
    return q.value(0).toDouble();
}

// The key under which the kept sums hold the material book's supplier. It is folded by the
// database so that it equals the LOWER(TRIM()) of the queries, which Qt's own lower-casing need
// not do for letters outside ASCII. Empty for a blank name or a failed read, and the material book
// is then left out of the sums and the returns.
QString sqlMaterialKey(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QString();
    QSqlQuery q(pagingDm().database());
    q.prepare(QStringLiteral("SELECT LOWER(TRIM(?))"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// Works in four steps: sort the kept months into before, in and after the range; read the rows of
// those that need it; sum up and age the range if `withSummary` is set; then cut out the page and
// run its balances. A blank id or a failed statement read gives an empty page.
PartyLedger::Page pagedStatement(bool supplier, const QString& partyId, const QDate& fromDay, const QDate& toDay,
                                 qint64 pageSize, int page, bool withSummary)
{
    PartyLedger::Page out;
    PagedRead r;
    r.supplier = supplier;
    r.id = partyId.trimmed();
    if (r.id.isEmpty())
        return out;
    r.from = fromDay.isValid() ? fromDay : QDate(1, 1, 1);
    r.to = toDay.isValid() ? toDay : QDate(9999, 12, 31);
    r.fromIso = r.from.toString(Qt::ISODate);
    r.toIso = r.to.toString(Qt::ISODate);
    const QString fromMonth = r.fromIso.left(7);
    const QString toMonth = r.toIso.left(7);
    const QDate today = QDate::currentDate();
    // The month that holds the day 90 days ago. On 2024-06-15 that day is 2024-03-17, so months
    // from "2024-03" on are aged row by row, while everything up to the end of February is surely
    // over 90 days old.
    const QString agingMonth = today.addDays(-90).toString(QStringLiteral("yyyy-MM"));
    const QString materialName = supplier ? PartyLedgerSql::materialName(r.id) : QString();

    QSqlDatabase db = pagingDm().database();
    // A supplier's statement draws on two sets of sums: those under its id and those under its
    // name in the material book.
    QList<QPair<QString, QString>> parties{{supplier ? QStringLiteral("supplier") : QStringLiteral("customer"), r.id}};
    const QString materialKey = sqlMaterialKey(materialName);
    if (!materialKey.isEmpty())
        parties.append({QStringLiteral("material"), materialKey});
    // months() can clear `kept` as well, and the statement is then read whole, just as when the
    // sums are not ready.
    bool kept = PartyMonthSums::ready(db);
    QList<Month> months;
    if (kept)
        months = PartyMonthSums::months(db, parties, pagingDm().branchFilterSql(QStringLiteral("m")), &kept);

    QStringList wanted;
    if (kept) {
        bool othersKept = false;
        for (const Month& m : std::as_const(months)) {
            // The entry without a month only tells that there are rows not stored year first. Its
            // amounts are not used, since those rows are read and placed one by one below.
            if (m.month.isEmpty()) {
                othersKept = m.rows != 0;
                continue;
            }
            // Only whole months before the range are added here. The month the range starts in is
            // left to place(), which adds its earlier days; adding its kept net as well would
            // count them twice.
            if (m.month < fromMonth) {
                r.before += netOf(m, supplier);
                r.anythingBefore = r.anythingBefore || m.rows > 0;
                continue;
            }
            if (m.month > toMonth)
                continue;
            RangeMonth& in = r.months[m.month];
            in.kept = true;
            in.keptFigures = m;
            // A month the range cuts into, and the months young enough to age by the day,
            // are read row by row.
            const bool cutFrom = m.month == fromMonth && r.from.day() != 1;
            const bool cutTo = m.month == toMonth && r.to.day() != r.to.daysInMonth();
            if (cutFrom || cutTo || (withSummary && m.month >= agingMonth))
                wanted << m.month;
        }
        if (othersKept) {
            QList<QVariantMap> others;
            const Slice slice{Slice::Other, {}, {}};
            const bool ok = supplier ? PartyLedgerSql::supplierRows(r.id, QString(), slice, others)
                                     : PartyLedgerSql::customerRows(r.id, QString(), slice, others);
            // This sets the flag outright, so it has to come before read(), which only ever adds a
            // failure to it.
            r.failed = !ok;
            for (const QVariantMap& row : std::as_const(others))
                r.place(row, false);
        }
        r.read(wanted);
    } else {
        // Without the sums the statement is read whole.
        QList<QVariantMap> all;
        // The default slice takes all rows, however their dates are stored. They are filed as
        // `others`, and with no month marked as kept, every later step works from these rows
        // alone.
        r.failed = !(supplier ? PartyLedgerSql::supplierRows(r.id, QString(), {}, all)
                              : PartyLedgerSql::customerRows(r.id, QString(), {}, all));
        for (const QVariantMap& row : std::as_const(all))
            r.place(row, false);
    }
    if (r.failed)
        return out;

    out.broughtForward = pagingMoney(r.before);
    out.anythingBefore = r.anythingBefore;
    qint64 total = 0;
    for (const RangeMonth& m : std::as_const(r.months))
        total += m.count();
    // The sum stays in 64 bits for the page arithmetic and is cut down only for the caller.
    out.total = int(std::min<qint64>(total, std::numeric_limits<int>::max()));

    if (withSummary) {
        // The returns have to be there before any row is aged, because ageRow looks them up by the
        // row's reference.
        if (supplier)
            out.returnsByDocument = supplierReturns(r.id, materialKey);
        Month sum;
        QStringList keptOnly;
        const auto ageRow = [&](const QVariantMap& row) {
            const QString type = row.value(QStringLiteral("type")).toString();
            const double debit = row.value(QStringLiteral("debit")).toDouble();
            const double credit = row.value(QStringLiteral("credit")).toDouble();
            // Rows that are not documents keep a due of 0 and are not aged. For a supplier, a
            // purchase of 1000 with 300 paid and 200 returned adds 500 to the bucket of its day.
            double due = 0.0;
            if (!supplier && type == QLatin1String("Sale"))
                due = debit - credit - row.value(QStringLiteral("applied_advance")).toDouble();
            else if (supplier && rowFigures(row, true).docCredit != 0)
                due = credit - debit - out.returnsByDocument.value(row.value(QStringLiteral("ref")).toString());
            if (due > 0.001)
                out.aging[PartyLedger::ageBucket(PartyLedger::rowDay(row.value(QStringLiteral("date")).toString()), today)] += due;
        };
        for (auto it = r.months.cbegin(); it != r.months.cend(); ++it) {
            // Such a month lies wholly within the range and before the aging month, so its totals
            // can be taken as they are.
            if (it->kept && !it->read) {
                addFigures(sum, it->keptFigures);
                // Months older than the aging's last three hold dues of over 90 days.
                if (!supplier)
                    out.aging[4] += pagingMoney(it->keptFigures.docDue);
                else
                    keptOnly << it.key();
            } else {
                for (const QVariantMap& row : it->yearFirst) {
                    addFigures(sum, rowFigures(row, supplier));
                    ageRow(row);
                }
            }
            // These rows are in no dated month's kept figures, so they are added in either case.
            for (const QVariantMap& row : it->others) {
                addFigures(sum, rowFigures(row, supplier));
                ageRow(row);
            }
        }
        // Month totals cannot tell which return belongs to which document, so the older open part
        // is worked out per document in the database.
        if (supplier)
            out.aging[4] += supplierOpenIn(r.id, materialKey, keptOnly);
        // The two sides swap with the party, as rowFigures fills them: a supplier's totals stand
        // in credit, a customer's in debit.
        out.documents = pagingMoney(supplier ? sum.docCredit : sum.docDebit);
        out.settled = pagingMoney(supplier ? sum.docDebit : sum.docCredit);
        out.returns = pagingMoney(sum.returns);
    }

    // Pages are cut from the latest row back.
    const qint64 size = std::max<qint64>(1, pageSize);
    const qint64 pages = std::max<qint64>(1, (total + size - 1) / size);
    const qint64 shown = std::clamp<qint64>(page, 0, pages - 1);
    // With 25 rows and a size of 10 there are 3 pages: page 2 holds rows 15 to 24, page 1 rows 5
    // to 14 and page 0 rows 0 to 4. The end is not included.
    const qint64 pageEnd = std::max<qint64>(0, total - (pages - 1 - shown) * size);
    const qint64 pageFirst = std::max<qint64>(0, pageEnd - size);
    out.page = int(shown);
    out.first = int(pageFirst);

    // The months the page reaches into are read, together.
    {
        QStringList touched;
        qint64 at = 0;
        for (auto it = r.months.cbegin(); it != r.months.cend(); ++it) {
            const qint64 c = it->count();
            // A month is touched when its rows overlap the page. Months lying wholly before it
            // need only their kept net.
            if (at + c > pageFirst && at < pageEnd && it->kept && !it->read)
                touched << it.key();
            at += c;
        }
        // The months the range cuts into were read earlier, so this read brings in whole months
        // and does not move `r.before`.
        r.read(touched);
        // `out` already holds sums by now, so a fresh page is returned in its place.
        if (r.failed)
            return {};
    }
    // The walk counts positions as the page bounds were counted, so a month must give as many rows
    // once read as its kept count said.
    qint64 balance = r.before;
    qint64 at = 0;
    for (auto it = r.months.begin(); it != r.months.end() && at < pageEnd; ++it) {
        const qint64 c = it->count();
        if (at + c <= pageFirst) {
            if (it->kept && !it->read) {
                balance += netOf(it->keptFigures, supplier);
                for (const QVariantMap& row : std::as_const(it->others))
                    balance += netOf(rowFigures(row, supplier), supplier);
            } else {
                for (const QVariantMap& row : std::as_const(it->yearFirst))
                    balance += netOf(rowFigures(row, supplier), supplier);
                for (const QVariantMap& row : std::as_const(it->others))
                    balance += netOf(rowFigures(row, supplier), supplier);
            }
            at += c;
            continue;
        }
        // The first month shown may begin before the page. Its earlier rows only move the balance,
        // so the first row shown carries on from the whole history before it.
        for (const QVariantMap& row : r.rowsOf(it.key())) {
            if (at < pageFirst)
                balance += netOf(rowFigures(row, supplier), supplier);
            else if (at < pageEnd)
                out.rows.append(row);
            ++at;
        }
    }
    // The balance before the page's first row; runBalances counts on from it and writes each row's
    // balance.
    double running = pagingMoney(balance);
    PartyLedgerSql::runBalances(out.rows, running, supplier);
    return out;
}

// A window is a statement with an open end and a single page. The size is a quarter of the largest
// 64-bit number, so it holds every row and the page count's `total + size - 1` still does not
// overflow. The summary is left out, as a window has no place for it.
PartyLedger::Window windowFrom(bool supplier, const QString& partyId, const QDate& from)
{
    const PartyLedger::Page page = pagedStatement(supplier, partyId, from, QDate(9999, 12, 31),
                                                  std::numeric_limits<qint64>::max() / 4, 0, false);
    PartyLedger::Window window;
    window.broughtForward = page.broughtForward;
    window.anythingBefore = page.anythingBefore;
    window.rows = page.rows;
    return window;
}

} // namespace

PartyLedger::Window PartyLedger::customerLedgerFrom(const QString& customerId, const QDate& from)
{
    return windowFrom(false, customerId, from);
}

PartyLedger::Window PartyLedger::supplierLedgerFrom(const QString& supplierId, const QDate& from)
{
    return windowFrom(true, supplierId, from);
}

PartyLedger::Page PartyLedger::customerLedgerPage(const QString& customerId, const QDate& from, const QDate& to,
                                                  int pageSize, int page)
{
    return pagedStatement(false, customerId, from, to, pageSize, page, true);
}

PartyLedger::Page PartyLedger::supplierLedgerPage(const QString& supplierId, const QDate& from, const QDate& to,
                                                  int pageSize, int page)
{
    return pagedStatement(true, supplierId, from, to, pageSize, page, true);
}

QDate PartyLedger::rowDay(const QString& text)
{
    // Cutting to ten characters drops a time behind the day: "2024-03-05 14:20" reads as 5 March
    // 2024, and so does "05/03/2024".
    const QString head = text.left(10);
    QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(head, QStringLiteral("dd/MM/yyyy"));
    return d;
}

int PartyLedger::ageBucket(const QDate& date, const QDate& today)
{
    // An unreadable date counts as 0 days and so falls in bucket 0 with the dues of today or
    // later. On 2024-06-15 a due of 2024-05-16 is 30 days old and in bucket 1; one dated a day
    // earlier is in bucket 2.
    const qint64 days = date.isValid() ? date.daysTo(today) : 0;
    if (days <= 0)
        return 0;
    if (days <= 30)
        return 1;
    if (days <= 60)
        return 2;
    if (days <= 90)
        return 3;
    return 4;
}
