/*
 * Sums the postings, returns and due settlements that belong to one sale or purchase, and has
 * RecordFigures turn those sums and the stored row into the document's figures. A recompute reads
 * the row, lets StoredFigures take over a row without a base and reads it again, sums the records,
 * and updates the row only where a figure differs. Delete triggers keep the highest record ids
 * present when a document went, and the summing uses them to leave out what belonged to a deleted
 * document of the same number. The sums and figures also travel as keys of a copy's map, which the
 * payload functions write and read. Reads go through statements kept by PostingReads, so each is
 * finished before another function needs it.
 */
#include "data/documents/documentfigures.h"

#include "data/documents/storedfigures.h"
#include "data/postingreads.h"
#include "data/schema/openschema.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace DocumentFigures {

// Leaves `stored` at true, so a posting under a longer reference counts only when
// documentOfPosting() leads back to this sale's row.
SaleSums saleSums(const QSqlDatabase& db, const QString& saleId)
{
    return documentSums(db, Kind::Sale, saleId);
}

namespace {

// What a deletion of an earlier document under the document's number left here, when the
// document itself is a later one (made after the deleted one was): the records up to these
// rows were here then, and with the time it was made they are told from its own.
struct EarlierDocument
{
    // While this is false the other fields carry nothing, and documentSums() filters no record
    // out.
    bool later = false;
    // The later document's own time, not the deleted one's: returns and settlements made before it
    // are left out.
    QString madeAt;
    // The three bounds are inclusive row ids. With 40 here, settlement 40 belongs to the deleted
    // document and 41 may belong to the later one.
    qlonglong settlementsUpTo = 0;
    qlonglong returnsUpTo = 0;
    qlonglong postingsUpTo = 0;
};

// Works in two ways. With `madeAtIfNew` the document has no row yet, so only the two times are
// compared; without it the document's own row is joined and must have both a higher row id and a
// later time than the deleted one. No match gives the default, with `later` false.
EarlierDocument earlierUnderTheNumber(const QSqlDatabase& db, Kind kind, const QString& documentId,
                                      const QString& madeAtIfNew)
{
    EarlierDocument e;
    // Times are compared as text, which sorts like time in the yyyy-MM-dd HH:mm:ss form. The
    // comparison is strict: a copy made at 10:00:00 does not follow a deleted document made at
    // 10:00:00, since that is the same document coming back, while one made at 10:00:01 does.
    if (!madeAtIfNew.isEmpty()) {
        // A document not written yet comes after every deletion under its number.
        PostingReads::KeptStatement& q = PostingReads::query(
            db, QStringLiteral("SELECT settlements_upto, returns_upto, postings_upto FROM retired_documents "
                               "WHERE kind=? AND number=? AND COALESCE(made_at,'')<?"));
        // These words must match the kinds that the triggers in prepare() write, or no deletion is
        // found.
        q.addBindValue(kind == Kind::Sale ? QStringLiteral("sale") : QStringLiteral("purchase"));
        q.addBindValue(documentId);
        q.addBindValue(madeAtIfNew);
        if (q.exec() && q.next()) {
            e.later = true;
            e.madeAt = madeAtIfNew;
            e.settlementsUpTo = q.value(0).toLongLong();
            e.returnsUpTo = q.value(1).toLongLong();
            e.postingsUpTo = q.value(2).toLongLong();
        }
        q.finish();
        return e;
    }
    // Both conditions matter. If a document with row id 7 is deleted and put back as row 12 with
    // its old creation time, the id test passes but the time test fails, so it keeps its earlier
    // records.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, kind == Kind::Sale
                ? QStringLiteral("SELECT d.created_at, r.settlements_upto, r.returns_upto, r.postings_upto FROM "
                                 "retired_documents r JOIN sales d ON d.sale_id=r.number WHERE r.kind='sale' AND "
                                 "r.number=? AND d.id>r.document_rowid AND COALESCE(d.created_at,'')>COALESCE(r.made_at,'')")
                : QStringLiteral("SELECT d.created_at, r.settlements_upto, r.returns_upto, r.postings_upto FROM "
                                 "retired_documents r JOIN purchases d ON d.purchase_id=r.number WHERE "
                                 "r.kind='purchase' AND r.number=? AND d.id>r.document_rowid "
                                 "AND COALESCE(d.created_at,'')>COALESCE(r.made_at,'')"));
    q.addBindValue(documentId);
    // A file without the table (an open that could not make it) has no earlier documents.
    if (q.exec() && q.next()) {
        e.later = true;
        e.madeAt = q.value(0).toString();
        e.settlementsUpTo = q.value(1).toLongLong();
        e.returnsUpTo = q.value(2).toLongLong();
        e.postingsUpTo = q.value(3).toLongLong();
    }
    q.finish();
    return e;
}

} // namespace

// Accepts a text only if it has exactly the 19 characters of the form, digits and separators each
// in place. "2024-05-01 10:00:00" comes back as it is; "2024-05-01T10:00:00" has no space at
// position 10, so the time now is returned, as it is for an empty or null value.
QString madeAt(const QVariant& copied)
{
    // A pull asks this twice for every document it brings: the form is checked by hand, and
    // the time now is made once a second (local time reads the zone's file each time).
    const QString text = copied.toString().trimmed();
    static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd";
    // sizeof counts the closing zero byte, hence the minus one. A text of another length never
    // enters the loop, so kForm is not read past its end.
    bool stamped = text.size() == qsizetype(sizeof(kForm) - 1);
    for (qsizetype i = 0; stamped && i < text.size(); ++i) {
        const QChar c = text.at(i);
        stamped = kForm[i] == 'd' ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : c == QLatin1Char(kForm[i]);
    }
    if (stamped)
        return text;
    // Each thread has its own pair, so no lock is needed. The clock never gives -1 here, so the
    // first call on a thread fills the text.
    thread_local qint64 second = -1;
    thread_local QString now;
    const qint64 at = QDateTime::currentSecsSinceEpoch();
    if (at != second) {
        now = QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        second = at;
    }
    return now;
}

// The table comes first because the trigger bodies insert into it: a trigger without its table
// would make the deletion that fires it fail. Failures are logged and not reported to the caller.
void prepare(const QSqlDatabase& db)
{
    QString error;
    // The primary key allows one row for each kind and number, and it is the conflict the
    // triggers' upsert relies on to replace an older deletion.
    if (!OpenSchema::exec(db,
                          QStringLiteral("CREATE TABLE IF NOT EXISTS retired_documents (kind TEXT NOT NULL, "
                                         "number TEXT NOT NULL, made_at TEXT, document_rowid INTEGER NOT NULL DEFAULT 0, "
                                         "settlements_upto INTEGER NOT NULL DEFAULT 0, returns_upto INTEGER NOT NULL "
                                         "DEFAULT 0, postings_upto INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(kind, number)) "
                                         "WITHOUT ROWID"),
                          &error)) {
        qWarning().noquote() << "The table of deleted documents' numbers could not be made:" << error;
        return;
    }
    // The latest deletion under a number is the one a later document follows.
    const QString keep = QStringLiteral(
        "INSERT INTO retired_documents (kind, number, made_at, document_rowid, settlements_upto, returns_upto, "
        "postings_upto) VALUES ('%1', old.%2, old.created_at, old.id, "
        "(SELECT COALESCE(MAX(id),0) FROM due_settlements), (SELECT COALESCE(MAX(id),0) FROM %3), "
        "(SELECT COALESCE(MAX(id),0) FROM account_transactions)) ON CONFLICT(kind, number) DO UPDATE SET "
        "made_at=excluded.made_at, document_rowid=excluded.document_rowid, settlements_upto=excluded.settlements_upto, "
        "returns_upto=excluded.returns_upto, postings_upto=excluded.postings_upto;");
    // The bounds are the highest ids of the whole tables, not of the document's own rows, and 0
    // for an empty table. They are read while the deletion runs, so they belong to the same
    // transaction as it.
    for (const auto& [table, kind, column, returns] :
         {std::tuple{"sales", "sale", "sale_id", "sale_returns"},
          std::tuple{"purchases", "purchase", "purchase_id", "purchase_returns"}}) {
        // An answer that could not be had counts as 0 below, so the trigger is then not made.
        const std::optional<int> there = OpenSchema::countOf(
            db, "table",
            {QLatin1String(table), QLatin1String(returns), QStringLiteral("due_settlements"),
             QStringLiteral("account_transactions")});
        // The trigger body reads the returns, settlements and postings tables, so all four must
        // exist before it is made; otherwise a later deletion would fail on the missing one.
        if (there.value_or(0) != 4)
            continue;
        // The inner arg() fills the placeholders of the body first, and the finished body then
        // goes in as %2 of the outer text. A trigger already in the file under this name is left
        // as it is.
        if (!OpenSchema::exec(db,
                              QStringLiteral("CREATE TRIGGER IF NOT EXISTS retired_%1_del AFTER DELETE ON %1 BEGIN %2 END")
                                  .arg(QLatin1String(table),
                                       keep.arg(QLatin1String(kind), QLatin1String(column), QLatin1String(returns))),
                              &error))
            qWarning().noquote() << "The deleted documents' trigger could not be made:" << error;
    }
}

// Adds up three sources: postings give `posted`, the return rows what was taken off, and the
// settlements what was paid, let go or drawn from an advance. `records` counts the rows used from
// all three. A blank number gives all zeros without a query.
SaleSums documentSums(const QSqlDatabase& db, Kind kind, const QString& documentId, bool stored,
                      const QString& madeAt)
{
    SaleSums sums;
    if (documentId.trimmed().isEmpty())
        return sums;
    const bool sale = kind == Kind::Sale;
    // The records of a deleted document whose number this one took again are not its own.
    const EarlierDocument earlier = stored || !madeAt.isEmpty()
        ? earlierUnderTheNumber(db, kind, documentId, stored ? QString() : madeAt)
        : EarlierDocument();
    // Asked for every sale or purchase queued: the statements stay prepared.
    struct Posting
    {
        QString reference;
        QString type;
        // Credit minus debit as stored; the sign is turned for a purchase only when it is added
        // up.
        double net;
        qlonglong id;
    };
    // The rows are gathered first so that the statement is finished before documentOfPosting()
    // runs its own lookups for them.
    QList<Posting> postings;
    {
        // The reference's own index finds the document's number and the numbers under it.
        PostingReads::KeptStatement& q = PostingReads::query(
            db, QStringLiteral("SELECT reference, COALESCE(type,''), COALESCE(credit,0)-COALESCE(debit,0), id "
                               "FROM account_transactions WHERE reference=? OR (reference>=? AND reference<?)"));
        q.addBindValue(documentId);
        q.addBindValue(documentId + QLatin1Char('-'));
        // The character after the hyphen is the full stop, so in SQLite's binary order the range
        // from "S1-" up to "S1." holds the references that begin with "S1-". "S1-DUE" is inside
        // and "S10" is not. Unlike a LIKE pattern, the number needs no escaping.
        q.addBindValue(documentId + QChar(QLatin1Char('-').unicode() + 1));
        if (q.exec()) {
            while (q.next())
                postings.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                                 q.value(3).toLongLong()});
        }
        q.finish();
    }
    for (const Posting& p : std::as_const(postings)) {
        // A return's share comes from the returns tables below, so counting its refund posting as
        // well would take it off twice.
        if (p.type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
            continue;
        // Postings are told apart by row id alone; the returns and settlements below are tested by
        // time as well.
        if (earlier.later && p.id <= earlier.postingsUpTo)
            continue;
        // A longer number under this one owns its own postings.
        if (p.reference != documentId) {
            const QString owner = documentOfPosting(db, kind, p.reference, p.type);
            // For S1, a posting "S1-2-DUE" is skipped when a document S1-2 is stored, as that one
            // owns it. An empty owner is accepted only when this document has no row yet, because
            // the lookup cannot find its number.
            if (owner != documentId && !(owner.isEmpty() && !stored))
                continue;
        }
        // Money paid out on a purchase is a debit: a debit of 80 has a net of -80 and adds 80 to
        // `posted`.
        sums.posted += sale ? p.net : -p.net;
        ++sums.records;
    }
    // A later document's own records came after the deleted one's and were made after it was.
    const QString ownOnly = QStringLiteral(" AND id>? AND COALESCE(created_at,'')>=?");
    // The purchase query puts 0 in the total and tax places so that both kinds are read by the
    // same positions: a purchase's returns take nothing off its total here.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, (sale ? QStringLiteral("SELECT COALESCE(SUM(sale_total_lowered),0), COALESCE(SUM(sale_paid_lowered),0), "
                                   "COALESCE(SUM(sale_tax_lowered),0), COUNT(*) FROM sale_returns WHERE sale_invoice=?")
                  : QStringLiteral("SELECT 0, COALESCE(SUM(purchase_paid_lowered),0), 0, COUNT(*) FROM purchase_returns "
                                   "WHERE purchase_invoice=?"))
                + (earlier.later ? ownOnly : QString()));
    q.addBindValue(documentId);
    // The extra condition stands at the end of the query, so its two values must be bound after
    // the document's number.
    if (earlier.later) {
        q.addBindValue(earlier.returnsUpTo);
        q.addBindValue(earlier.madeAt);
    }
    if (q.exec() && q.next()) {
        sums.returnedTotal = q.value(0).toDouble();
        sums.returnedPaid = q.value(1).toDouble();
        sums.returnedTax = q.value(2).toDouble();
        sums.records += q.value(3).toInt();
    }
    q.finish();
    {
        PostingReads::KeptStatement& settled = PostingReads::query(
            db, QStringLiteral("SELECT COALESCE(SUM(paid_part),0), COALESCE(SUM(discount_part),0), "
                               "COALESCE(SUM(advance_part),0), COUNT(*) FROM due_settlements "
                               "WHERE document_id=? AND document_type=?")
                    + (earlier.later ? ownOnly : QString()));
        settled.addBindValue(documentId);
        // The type is part of the condition because a sale and a purchase may bear the same
        // number.
        settled.addBindValue(sale ? QStringLiteral("sale") : QStringLiteral("purchase"));
        if (earlier.later) {
            settled.addBindValue(earlier.settlementsUpTo);
            settled.addBindValue(earlier.madeAt);
        }
        if (settled.exec() && settled.next()) {
            sums.settledPaid = RecordFigures::cents(settled.value(0).toDouble());
            sums.settledDiscount = RecordFigures::cents(settled.value(1).toDouble());
            sums.settledAdvance = RecordFigures::cents(settled.value(2).toDouble());
            sums.records += settled.value(3).toInt();
        }
        settled.finish();
    }
    sums.posted = RecordFigures::cents(sums.posted);
    return sums;
}

QString saleOfPosting(const QSqlDatabase& db, const QString& reference, const QString& type)
{
    return documentOfPosting(db, Kind::Sale, reference, type);
}

// Tries the whole reference first and then cuts it at each hyphen from the right, so the longest
// stored number wins. "S1-2-DUE" is looked up as "S1-2-DUE", "S1-2" and "S1", in that order.
QString documentOfPosting(const QSqlDatabase& db, Kind kind, const QString& reference, const QString& type)
{
    const QString ref = reference.trimmed();
    if (ref.isEmpty() || type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
        return QString();
    QStringList candidates{ref};
    // Stopping at 0 keeps an empty candidate out when the reference begins with a hyphen. It also
    // ends the loop: the next search would start at -1, which Qt takes as the last character, and
    // find the same hyphen again.
    for (int i = ref.lastIndexOf(QLatin1Char('-')); i > 0; i = ref.lastIndexOf(QLatin1Char('-'), i - 1))
        candidates.append(ref.left(i));
    PostingReads::KeptStatement& q =
        PostingReads::query(db, kind == Kind::Sale ? QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?")
                                                   : QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=?"));
    for (const QString& candidate : std::as_const(candidates)) {
        q.addBindValue(candidate);
        const bool found = q.exec() && q.next();
        // Finished after each candidate, found or not, as the same statement is bound again for
        // the next one.
        q.finish();
        if (found)
            return candidate;
    }
    return QString();
}

// The posted sum goes in even when it is 0, because the presence of its key is what readSaleSums()
// and carriesSums() go by.
void writeSaleSums(QVariantMap& payload, const SaleSums& sums)
{
    payload.insert(QLatin1String(RecordFigures::kFiguresPosted), RecordFigures::cents(sums.posted));
    payload.insert(QLatin1String(RecordFigures::kFiguresReturnedTotal), RecordFigures::cents(sums.returnedTotal));
    payload.insert(QLatin1String(RecordFigures::kFiguresReturnedPaid), RecordFigures::cents(sums.returnedPaid));
    payload.insert(QLatin1String(RecordFigures::kFiguresReturnedTax), RecordFigures::cents(sums.returnedTax));
    payload.insert(QLatin1String(RecordFigures::kFiguresRecords), sums.records);
    payload.insert(QLatin1String(RecordFigures::kFiguresSettledPaid), RecordFigures::cents(sums.settledPaid));
    payload.insert(QLatin1String(RecordFigures::kFiguresSettledDiscount), RecordFigures::cents(sums.settledDiscount));
    payload.insert(QLatin1String(RecordFigures::kFiguresSettledAdvance), RecordFigures::cents(sums.settledAdvance));
}

// On false `sums` is left untouched. Once the posted key is there, any other key that is missing
// reads as 0.
bool readSaleSums(const QVariantMap& row, SaleSums* sums)
{
    if (!row.contains(QLatin1String(RecordFigures::kFiguresPosted)))
        return false;
    sums->posted = row.value(QLatin1String(RecordFigures::kFiguresPosted)).toDouble();
    sums->returnedTotal = row.value(QLatin1String(RecordFigures::kFiguresReturnedTotal)).toDouble();
    sums->returnedPaid = row.value(QLatin1String(RecordFigures::kFiguresReturnedPaid)).toDouble();
    sums->returnedTax = row.value(QLatin1String(RecordFigures::kFiguresReturnedTax)).toDouble();
    sums->records = row.value(QLatin1String(RecordFigures::kFiguresRecords)).toInt();
    // A device that keeps no settlements sends none: its figures hold them as their own part.
    sums->settledPaid = row.value(QLatin1String(RecordFigures::kFiguresSettledPaid)).toDouble();
    sums->settledDiscount = row.value(QLatin1String(RecordFigures::kFiguresSettledDiscount)).toDouble();
    sums->settledAdvance = row.value(QLatin1String(RecordFigures::kFiguresSettledAdvance)).toDouble();
    return true;
}

// Looks for the key and not its value, so a document with nothing posted still counts as carrying
// its sums.
bool carriesSums(const QVariantMap& copy)
{
    return copy.contains(QLatin1String(RecordFigures::kFiguresPosted));
}

bool fromRecordsDevice(const QVariantMap& copy)
{
    // A device of this version states its base (the first upload of its history sends the
    // stored rows, which carry it, without the sums).
    return carriesSums(copy) || !copy.value(QLatin1String(kBaseTotal)).isNull();
}

// Both results are filled in either way; the return value only tells whether the base was stated.
// A copy with a total of 80 whose own sums say 20 was returned has a base of 100; one without sums
// gets `ownReturnedTotal` added instead.
bool readBase(const QVariantMap& copy, double ownReturnedTotal, double ownReturnedTax, double* baseTotal,
              double* baseTax)
{
    const QString total = QLatin1String(kBaseTotal);
    // A base of 0 is a stated base; a missing key and a null both count as none. The total decides
    // for the tax too, which reads as 0 when only it is missing.
    if (!copy.value(total).isNull()) {
        *baseTotal = RecordFigures::cents(copy.value(total).toDouble());
        *baseTax = RecordFigures::cents(copy.value(QLatin1String(kBaseTax)).toDouble());
        return true;
    }
    // A copy states its figures after the returns its writer counted.
    const bool counted = carriesSums(copy);
    *baseTotal = RecordFigures::cents(copy.value(QStringLiteral("total")).toDouble()
                             + (counted ? copy.value(QLatin1String(RecordFigures::kFiguresReturnedTotal)).toDouble() : ownReturnedTotal));
    *baseTax = RecordFigures::cents(copy.value(QStringLiteral("tax")).toDouble()
                           + (counted ? copy.value(QLatin1String(RecordFigures::kFiguresReturnedTax)).toDouble() : ownReturnedTax));
    return false;
}

void writeFigures(QVariantMap& payload, Kind kind, const Figures& f)
{
    payload.insert(QStringLiteral("total"), f.total);
    payload.insert(QStringLiteral("paid"), f.paid);
    payload.insert(QStringLiteral("due_discount"), f.dueDiscount);
    // A purchase has no tax, advance or base among its derived figures, so its copy gets none of
    // these keys from here.
    if (kind != Kind::Sale)
        return;
    payload.insert(QStringLiteral("tax"), f.tax);
    payload.insert(QStringLiteral("advance_applied"), f.advanceApplied);
    payload.insert(QLatin1String(kBaseTotal), f.baseTotal);
    payload.insert(QLatin1String(kBaseTax), f.baseTax);
}

namespace {

// The stored row's figures, its base and the older copy's parts.
struct StoredRow
{
    Figures figures;
    // False while the row's base_total is NULL, which is how recompute() knows a row that must be
    // taken over first.
    bool baseKnown = false;
    double olderPaid = 0.0;
    double olderDiscount = 0.0;
    double olderAdvance = 0.0;
};

// For a purchase base_total serves only as a mark: when it is set, the base read is the current
// total, so a total of 500 gives a base of 500 whatever the column holds. Zeros stand in for what
// a purchase lacks, so both kinds share the same positions.
bool readStored(const QSqlDatabase& db, Kind kind, const QString& id, StoredRow* out)
{
    PostingReads::KeptStatement& q = PostingReads::query(
        db, kind == Kind::Sale
                ? QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), COALESCE(tax,0), COALESCE(due_discount,0), "
                                 "COALESCE(advance_applied,0), base_total, COALESCE(base_tax,0), "
                                 "COALESCE(older_copy_paid,0), COALESCE(older_copy_discount,0), "
                                 "COALESCE(older_copy_advance,0) FROM sales WHERE sale_id=?")
                : QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), 0, COALESCE(due_discount,0), 0, "
                                 "CASE WHEN base_total IS NULL THEN NULL ELSE COALESCE(total,0) END, 0, "
                                 "COALESCE(older_copy_paid,0), COALESCE(older_copy_discount,0), 0 "
                                 "FROM purchases WHERE purchase_id=?"));
    q.addBindValue(id);
    const bool found = q.exec() && q.next();
    if (found) {
        Figures& f = out->figures;
        f.total = q.value(0).toDouble();
        f.paid = q.value(1).toDouble();
        f.tax = q.value(2).toDouble();
        f.dueDiscount = q.value(3).toDouble();
        f.advanceApplied = q.value(4).toDouble();
        out->baseKnown = !q.value(5).isNull();
        f.baseTotal = q.value(5).toDouble();
        f.baseTax = q.value(6).toDouble();
        out->olderPaid = q.value(7).toDouble();
        out->olderDiscount = q.value(8).toDouble();
        out->olderAdvance = q.value(9).toDouble();
    }
    q.finish();
    return found;
}

// Only passes the stored values on; the rule itself is in RecordFigures and nothing is read from
// the database here.
Figures fromRecords(Kind kind, const StoredRow& stored, const SaleSums& sums)
{
    RecordFigures::Stated stated;
    stated.baseKnown = stored.baseKnown;
    stated.baseTotal = stored.figures.baseTotal;
    stated.baseTax = stored.figures.baseTax;
    stated.total = stored.figures.total;
    stated.tax = stored.figures.tax;
    stated.olderPaid = stored.olderPaid;
    stated.olderDiscount = stored.olderDiscount;
    stated.olderAdvance = stored.olderAdvance;
    return RecordFigures::fromRecords(kind == Kind::Sale, stated, sums);
}

// Half a cent is the limit: 10.00 and 10.004 count as equal, 10.00 and 10.01 do not. Without it,
// rounding noise in doubles would cause needless writes.
bool differs(double a, double b)
{
    return std::fabs(a - b) >= 0.005;
}

} // namespace

// Reads only: unlike recompute() it does not take over a row without a base but passes it on as
// unknown. `out` is left untouched on false.
bool ofRecords(const QSqlDatabase& db, Kind kind, const QString& documentId, Figures* out)
{
    StoredRow stored;
    if (documentId.isEmpty() || !readStored(db, kind, documentId, &stored))
        return false;
    *out = fromRecords(kind, stored, documentSums(db, kind, documentId));
    return true;
}

// Opens no transaction, so the takeover and the update are kept or undone together only within the
// caller's. The sums handed out are those the figures were made from, even when nothing is
// written.
bool recompute(const QSqlDatabase& db, Kind kind, const QString& documentId, Figures* out, bool* changed,
               QString* error, SaleSums* sumsOut)
{
    // Cleared first, so that a failure or an early return never leaves the caller's old value
    // standing.
    if (changed)
        *changed = false;
    StoredRow stored;
    if (documentId.isEmpty() || !readStored(db, kind, documentId, &stored)) {
        if (error)
            *error = QStringLiteral("Invoice not found.");
        return false;
    }
    // A document stored before its figures were made from its records is taken over first:
    // what it was paid beyond them becomes its records, and what is still put right is named.
    const bool adopting = !stored.baseKnown;
    // A copy, because reading the row again after the takeover overwrites `stored`.
    const Figures before = stored.figures;
    if (adopting) {
        // The row is read again because the takeover changes what is stored, and the summing below
        // must come after it so that the records it made are counted.
        if (!StoredFigures::adopt(db, kind, documentId, error) || !readStored(db, kind, documentId, &stored))
            return false;
    }
    const SaleSums sums = documentSums(db, kind, documentId);
    if (sumsOut)
        *sumsOut = sums;
    const Figures f = fromRecords(kind, stored, sums);
    if (out)
        *out = f;
    // Compares with the figures from before the takeover, not with the row as read again, so what
    // changed for the user is what gets named.
    if (adopting)
        StoredFigures::noteCorrections(db, kind, documentId, before, f);
    const Figures& was = stored.figures;
    const bool sale = kind == Kind::Sale;
    // A row whose base is still unknown is written even if its figures agree, so that the base
    // gets stored. Tax, advance and base tax are compared for a sale only, as a purchase's update
    // does not write them.
    if (!differs(f.total, was.total) && !differs(f.paid, was.paid) && !differs(f.dueDiscount, was.dueDiscount)
        && stored.baseKnown && !differs(f.baseTotal, was.baseTotal)
        && (!sale
            || (!differs(f.tax, was.tax) && !differs(f.advanceApplied, was.advanceApplied)
                && !differs(f.baseTax, was.baseTax))))
        return true;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, sale ? QStringLiteral("UPDATE sales SET total=?, paid=?, due_discount=?, tax=?, advance_applied=?, "
                                  "base_total=?, base_tax=? WHERE sale_id=?")
                 : QStringLiteral("UPDATE purchases SET total=?, paid=?, due_discount=?, base_total=? "
                                  "WHERE purchase_id=?"));
    // Values are bound by position, so this order must follow the query's: the three shared
    // figures, then four more for a sale or the base total alone for a purchase, and the number
    // last.
    q.addBindValue(f.total);
    q.addBindValue(f.paid);
    q.addBindValue(f.dueDiscount);
    if (sale) {
        q.addBindValue(f.tax);
        q.addBindValue(f.advanceApplied);
        q.addBindValue(f.baseTotal);
        q.addBindValue(f.baseTax);
    } else {
        q.addBindValue(f.baseTotal);
    }
    q.addBindValue(documentId);
    const bool ok = q.exec();
    if (!ok && error)
        *error = q.lastError().text();
    q.finish();
    // Set only after a successful write, so a caller can take it to mean that the stored row is
    // now different.
    if (ok && changed)
        *changed = true;
    return ok;
}

} // namespace DocumentFigures
