// Two tills of one business, each its own program process with its own data folder, make
// sales, purchases, RMA cases against purchases, returns and due collections (some with a
// discount) of either till's sales, customers' payments spread over their invoices, returns
// of purchases, customer edits, new customers and deletions,
// installment collections, loan repayments, salary payments, productions and restaurant
// orders at the same time, while the stand-in drops pushes before and after keeping them
// and fails pulls. Then they sync until quiet: both files hold the same documents, lines,
// stock, dues, account balances and postings and the modules' records, every document
// either till made is there once, no number was used twice, every balance is what its
// postings add up to, and every invoice's derived figures (total, paid, due, what its
// returns took off) are alike on both.

#include "convergerun.h"
#include "sync/recordtypenames.h"
#include "support/testmain.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

class TestConvergence : public QObject
{
    Q_OBJECT

private slots:
    void twoTillsEndWithTheSameFiles();
};

namespace {

QStringList convergedIds(const QJsonArray& rows)
{
    QStringList ids;
    for (const QJsonValue& v : rows)
        ids << v.toString().section(QLatin1Char('|'), 0, 0);
    return ids;
}

} // namespace

void TestConvergence::twoTillsEndWithTheSameFiles()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    ConvergeRun::Result r = ConvergeRun::run(standin, QStringLiteral(ORVANE_CONVERGEDEVICE_PATH), 150, 12, 3);
    QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
    qInfo() << "operations made:" << r.made << "sync rounds to converge:" << r.rounds;
    // What the tills refused to do, to see why a kind of work is missing.
    for (const QString& line : r.a->lines() + r.b->lines()) {
        if (line.startsWith(QLatin1String("REFUSED")))
            qInfo().noquote() << line;
    }
    if (r.made <= 150) {
        // What the tills said, to see why they made so little.
        for (const QString& line : r.a->lines().mid(0, 40) + r.b->lines().mid(0, 40))
            qInfo().noquote() << line;
    }
    QVERIFY2(!r.digestA.isEmpty(),
             qPrintable(QStringLiteral("the tills never became quiet: ") + r.lastSyncs.join(QStringLiteral("; "))));
    QVERIFY(r.made > 150);

    // Part by part, so a difference names itself.
    QStringList differ;
    for (const QString& key : r.digestA.keys()) {
        const QJsonArray a = r.digestA.value(key).toArray();
        const QJsonArray b = r.digestB.value(key).toArray();
        if (a == b)
            continue;
        differ << key;
        QSet<QString> onA;
        QSet<QString> onB;
        for (const QJsonValue& v : a)
            onA.insert(v.toString());
        for (const QJsonValue& v : b)
            onB.insert(v.toString());
        for (const QString& row : onA - onB)
            qInfo().noquote() << key << "only on A:" << row;
        for (const QString& row : onB - onA)
            qInfo().noquote() << key << "only on B:" << row;
    }
    QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("the tills differ in ") + differ.join(QStringLiteral(", "))));
    QCOMPARE(r.digestA, r.digestB);

    // Every document either till made is there once, under a number only its till used.
    const QStringList sales = convergedIds(r.digestA.value(QStringLiteral("sales")).toArray());
    const QStringList purchases = convergedIds(r.digestA.value(QStringLiteral("purchases")).toArray());
    const QStringList returns = convergedIds(r.digestA.value(QStringLiteral("sale_returns")).toArray());
    const QStringList customers = convergedIds(r.digestA.value(QStringLiteral("customers")).toArray());
    // A restaurant order is billed as a sale of its own.
    int billedOrders = 0;
    for (const QJsonValue& order : r.digestA.value(QStringLiteral("restaurant_orders")).toArray())
        billedOrders += order.toString().section(QLatin1Char('|'), 3, 3).isEmpty() ? 0 : 1;
    const struct
    {
        const char* kind;
        const QStringList& held;
    } kinds[] = {{"sale", sales}, {"purchase", purchases}, {"sale_return", returns}};
    for (const auto& k : kinds) {
        const QStringList fromA = r.a->made(QLatin1String(k.kind));
        const QStringList fromB = r.b->made(QLatin1String(k.kind));
        QVERIFY2(!fromA.isEmpty() && !fromB.isEmpty(), k.kind);
        for (const QString& id : fromA) {
            QVERIFY2(!fromB.contains(id), qPrintable(QStringLiteral("both tills numbered a document ") + id));
            QCOMPARE(int(std::count(sales.begin(), sales.end(), id) + std::count(purchases.begin(), purchases.end(), id)
                         + std::count(returns.begin(), returns.end(), id)),
                     1);
        }
        for (const QString& id : fromB)
            QVERIFY2(k.held.contains(id), qPrintable(QStringLiteral("lost: ") + id));
        QCOMPARE(int(k.held.size()),
                 int(fromA.size() + fromB.size()) + (k.held == sales ? billedOrders : 0));
    }
    // Some invoice had its due collected on both tills, and each till opened RMA cases,
    // which are all on both.
    const QStringList collectedOnA = r.a->made(QStringLiteral("payment"));
    const QStringList collectedOnB = r.b->made(QStringLiteral("payment"));
    QVERIFY2(std::any_of(collectedOnA.cbegin(), collectedOnA.cend(),
                         [&collectedOnB](const QString& id) { return collectedOnB.contains(id); }),
             "no invoice was collected on both tills");
    for (ConvergeRun::TillProcess* till : {r.a.get(), r.b.get()})
        QVERIFY2(!till->made(QStringLiteral("rma")).isEmpty(), qPrintable(till->name() + QStringLiteral(" made no RMA case")));
    QCOMPARE(int(r.digestA.value(QStringLiteral("rma_cases")).toArray().size()),
             int(r.a->made(QStringLiteral("rma")).size() + r.b->made(QStringLiteral("rma")).size()));
    // Both tills took customers' payments, whose spread over the invoices is on both, and
    // both sent goods back to the supplier.
    for (ConvergeRun::TillProcess* till : {r.a.get(), r.b.get()}) {
        QVERIFY2(!till->made(QStringLiteral("customer_payment")).isEmpty(),
                 qPrintable(till->name() + QStringLiteral(" took no customer's payment")));
        QVERIFY2(!till->made(QStringLiteral("purchase_return")).isEmpty(),
                 qPrintable(till->name() + QStringLiteral(" returned nothing to the supplier")));
    }
    int spread = 0;
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("due_settlements")).toArray())
        spread += v.toString().section(QLatin1Char('|'), 6, 6) == QLatin1String("partner") ? 1 : 0;
    QVERIFY(spread >= int(r.a->made(QStringLiteral("customer_payment")).size()
                          + r.b->made(QStringLiteral("customer_payment")).size()));
    QCOMPARE(int(r.digestA.value(QStringLiteral("purchase_returns")).toArray().size()),
             int(r.a->made(QStringLiteral("purchase_return")).size() + r.b->made(QStringLiteral("purchase_return")).size()));

    // The modules' work of both tills is on both, and so is its money: each account holds
    // exactly what its postings add up to.
    const auto digestIds = [&r](const char* part, int column) {
        QStringList ids;
        for (const QJsonValue& v : r.digestA.value(QLatin1String(part)).toArray())
            ids << v.toString().section(QLatin1Char('|'), column, column);
        return ids;
    };
    const QStringList payments = digestIds("installment_payments", 0);
    const QStringList productions = digestIds("productions", 0);
    const QStringList orders = digestIds("restaurant_orders", 0);
    QStringList paidSlips;
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("salary_slips")).toArray()) {
        const QStringList cells = v.toString().split(QLatin1Char('|'));
        if (cells.value(3) == QLatin1String("Paid"))
            paidSlips << cells.value(0) + QLatin1Char('_') + cells.value(1);
    }
    int repayments = 0;
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("loans")).toArray())
        repayments += v.toString().section(QLatin1Char('|'), 3, 3).toInt();
    const struct
    {
        const char* kind;
        const QStringList* held;
    } modules[] = {{"installment_collection", &payments},
                   {"production", &productions},
                   {"restaurant_order", &orders},
                   {"salary_payment", &paidSlips},
                   {"loan_repayment", nullptr}};
    int madeRepayments = 0;
    for (const auto& m : modules) {
        for (ConvergeRun::TillProcess* till : {r.a.get(), r.b.get()}) {
            const QStringList made = till->made(QLatin1String(m.kind));
            QVERIFY2(!made.isEmpty(), qPrintable(till->name() + QStringLiteral(" made no ") + QLatin1String(m.kind)));
            if (!m.held) {
                madeRepayments += int(made.size());
                continue;
            }
            for (const QString& id : made)
                QVERIFY2(m.held->contains(id), qPrintable(QStringLiteral("lost %1 %2").arg(QLatin1String(m.kind), id)));
        }
    }
    QCOMPARE(repayments, madeRepayments);
    // Some contract was collected on both tills, and every contract holds what its posted
    // payments add up to (no down payment here), whichever till's copy came last.
    QHash<QString, double> collected;
    QHash<QString, QSet<QString>> collectedBy;
    const QStringList fromA = r.a->made(QStringLiteral("installment_collection"));
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("installment_payments")).toArray()) {
        const QStringList cells = v.toString().split(QLatin1Char('|'));
        if (cells.value(3) == QLatin1String("Posted"))
            collected[cells.value(1)] += cells.value(2).toDouble();
        collectedBy[cells.value(1)].insert(fromA.contains(cells.value(0)) ? QStringLiteral("A") : QStringLiteral("B"));
    }
    bool sharedContract = false;
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("installment_contracts")).toArray()) {
        const QStringList cells = v.toString().split(QLatin1Char('|'));
        QVERIFY2(std::fabs(cells.value(1).toDouble() - collected.value(cells.value(0))) < 0.005,
                 qPrintable(v.toString() + QStringLiteral(" collected ")
                            + QString::number(collected.value(cells.value(0)), 'f', 2)));
        sharedContract = sharedContract || collectedBy.value(cells.value(0)).size() == 2;
    }
    QVERIFY2(sharedContract, "no contract was collected on both tills");
    QHash<QString, double> posted;
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("postings")).toArray()) {
        const QStringList cells = v.toString().split(QLatin1Char('|'));
        posted[cells.value(1)] += cells.value(5).toDouble() - cells.value(4).toDouble();
    }
    for (const QJsonValue& v : r.digestA.value(QStringLiteral("accounts")).toArray()) {
        const QStringList cells = v.toString().split(QLatin1Char('|'));
        QVERIFY2(std::fabs(cells.value(2).toDouble() - posted.value(cells.value(0))) < 0.005,
                 qPrintable(v.toString() + QStringLiteral(" posted ") + QString::number(posted.value(cells.value(0)), 'f', 2)));
    }

    // Every record type the tills' work queued has its rights on the server, under the name
    // it travels by on either back end: no member's push of it is refused as unknown.
    QSet<QString> known;
    for (const QJsonValue& v : standin.command(QStringLiteral("rights.types")).value(QStringLiteral("types")).toArray())
        known.insert(v.toString());
    QStringList unknown;
    for (ConvergeRun::TillProcess* till : {r.a.get(), r.b.get()}) {
        QString error;
        till->send(QStringLiteral("types"));
        const QString line = till->answer(QStringLiteral("TYPES "), &error);
        QVERIFY2(!line.isEmpty(), qPrintable(error));
        const QStringList types = line.mid(6).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QVERIFY(types.size() > 20);
        for (const QString& type : types) {
            for (const QString& name : {RecordTypeNames::apiRecordType(type), RecordTypeNames::documentStoreCollection(type)})
                if (!known.contains(name))
                    unknown << name;
        }
    }
    unknown.removeDuplicates();
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QStringLiteral(", "))));

    // What a till deleted is gone on both; what it added or renamed is there.
    for (ConvergeRun::TillProcess* till : {r.a.get(), r.b.get()}) {
        for (const QString& id : till->made(QStringLiteral("customer_delete")))
            QVERIFY2(!customers.contains(id), qPrintable(QStringLiteral("deleted customer still there: ") + id));
        for (const QString& id : till->made(QStringLiteral("customer"))) {
            if (!till->made(QStringLiteral("customer_delete")).contains(id))
                QVERIFY2(customers.contains(id), qPrintable(QStringLiteral("lost customer: ") + id));
        }
    }
}

ORVANE_TEST_GUILESS_MAIN(TestConvergence)
#include "tst_convergence.moc"
