// The sales list search through its indexes: the same sales as a plain scan for every
// kind of text (short, long, any case, LIKE's own wildcards, quotes, non-ASCII letters),
// indexes that follow inserts, edits and deletes and that the statements read whatever
// statistics the file has; and the list's count, kept until a sale or a branch changes.

#include "salefixture.h"
#include "data/mainwriterwait.h"
#include "data/searchbacklog.h"
#include "data/transactionguard.h"
#include "support/sqltestutil.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using namespace SaleFixture;

namespace {

bool addSale(const QString& saleId, const QString& name, const QString& phone)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, customer_phone, sale_date, "
                               "total, paid) VALUES (?,?,?,?, '2026-03-10 10:00:00', 100, 0)"),
                {saleId, dm().currentBranchId(), name, phone});
}

QStringList saleIds(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("sale_id")).toString();
    return out;
}

// What a plain scan of the current branch finds: LIKE over the three columns, the user's
// % and _ taken literally; a text of three characters or more anywhere in them, a shorter
// one at their start.
QStringList scan(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    const QString p = (text.trimmed().toUcs4().size() >= 3 ? QStringLiteral("%") : QString()) + t + QLatin1Char('%');
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT sale_id FROM sales WHERE branch_id=? AND (sale_id LIKE ? ESCAPE '\\' OR "
                             "customer_name LIKE ? ESCAPE '\\' OR customer_phone LIKE ? ESCAPE '\\') ORDER BY id DESC"));
    q.addBindValue(dm().currentBranchId());
    q.addBindValue(p);
    q.addBindValue(p);
    q.addBindValue(p);
    QStringList out;
    if (q.exec()) {
        while (q.next())
            out << q.value(0).toString();
    }
    return out;
}

int recount(const QString& text)
{
    return int(scan(text).size());
}

} // namespace

class SaleSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        const struct
        {
            const char* id;
            const char* name;
            const char* phone;
        } rows[] = {
            {"INV-00001", "Karim Uddin", "01711000001"},  {"INV-00002", "karima begum", "01811000002"},
            {"INV-00003", "Ärzte Haus", "01911000003"},   {"INV-00004", "ärzte haus", "01511000004"},
            {"INV-00005", "100% Cotton_Ltd", "0161"},      {"INV-00006", "Say \"Hi\" Traders", "017"},
            {"POS-00007", "রহিম স্টোর", "01311000007"},      {"POS-00008", "", ""},
            {"INV-00009", "Back\\slash", "0171 100"},
        };
        for (const auto& r : rows)
            QVERIFY(addSale(QString::fromUtf8(r.id), QString::fromUtf8(r.name), QString::fromUtf8(r.phone)));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void sameMatchesAsAScan_data()
    {
        QTest::addColumn<QString>("text");
        for (const char* t : {"kar", "KARIM", "im", "k", "K", "ka", "kA", "  uddin  ", "ärz", "ÄRZ", "Ärzte", "ä", "Ä",
                              "är", "0171", "01", "0", "00000", "inv-0000", "in", "IN", "i", "pos", "po", "100%",
                              "10", "% c", "n_l", "_", "%", "1%", "\"hi\"", "\"", "say \"", "রহিম", "র", "রহ",
                              "\\sl", "\\", "B", "1 1", "zzz", "zz", "ডি", "o", " s ", "S"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void sameMatchesAsAScan()
    {
        QFETCH(QString, text);
        const QStringList expected = scan(text);
        QCOMPARE(saleIds(dm().getAllSales(text, 0, 0, QStringLiteral("id"), false)), expected);
        QCOMPARE(dm().countSales(text), int(expected.size()));
    }

    void indexFollowsChanges()
    {
        QCOMPARE(dm().countSales(QStringLiteral("nasrin")), 0);
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name='Nasrin Akter' WHERE sale_id='POS-00008'")));
        QCOMPARE(saleIds(dm().getAllSales(QStringLiteral("nasrin"), 25, 0, QStringLiteral("id"), false)),
                 QStringList{"POS-00008"});
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid=100 WHERE sale_id='POS-00008'")));
        QCOMPARE(dm().countSales(QStringLiteral("nasrin")), 1);
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='POS-00008'")));
        QCOMPARE(dm().countSales(QStringLiteral("nasrin")), 0);
        QVERIFY(addSale(QStringLiteral("INV-00010"), QStringLiteral("Nasrin"), QString()));
        QCOMPARE(dm().countSales(QStringLiteral("asri")), 1);
    }

    // Each search reads the index written for it: the text index for three characters or
    // more, the start indexes for fewer (the count through them alone), and the page's sales
    // by row number from there, whatever statistics the file has or lacks. No statement
    // scans the sales.
    void searchesReadTheirIndexes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("indexes");
        const QStringList starts{"idx_sales_sale_id_start", "idx_sales_customer_name_start",
                                 "idx_sales_customer_phone_start"};
        QTest::newRow("one character") << QStringLiteral("k") << starts;
        QTest::newRow("two characters") << QStringLiteral("ka") << starts;
        QTest::newRow("three characters") << QStringLiteral("kar") << QStringList{"sales_search VIRTUAL TABLE INDEX"};
    }
    void searchesReadTheirIndexes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, indexes);
        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        dm().getAllSales(text, 25, 0, QStringLiteral("id"), false);
        const QString pagePlans = counter.plans(dm().database(), QStringLiteral("FROM sales"));
        counter.clear();
        dm().countSales(text);
        const QString countPlans = counter.plans(dm().database(), QStringLiteral("FROM sales"));
        for (const QString& index : indexes) {
            QVERIFY2(pagePlans.contains(index), qPrintable(pagePlans));
            QVERIFY2(countPlans.contains(index), qPrintable(countPlans));
        }
        QVERIFY2(pagePlans.contains(QStringLiteral("USING INTEGER PRIMARY KEY (rowid=?)")), qPrintable(pagePlans));
        for (const QString& plans : {pagePlans, countPlans}) {
            QVERIFY2(!plans.contains(QRegularExpression(QStringLiteral("^SCAN sales$"), QRegularExpression::MultilineOption)),
                     qPrintable(plans));
        }
    }

    // A letter that begins a great many sales: the page is read newest first until it is
    // full (not from every match gathered first), and it and the count still agree with a
    // plain scan, on the first page and further on.
    void aLetterThatBeginsMostSales()
    {
        QVERIFY(dm().database().transaction());
        for (int i = 0; i < DatabaseManager::kDenseShortSearch + 200; ++i) {
            QVERIFY(addSale(QStringLiteral("D-%1").arg(i, 5, 10, QLatin1Char('0')),
                            i % 3 == 0 ? QStringLiteral("Mohammad %1").arg(i) : QStringLiteral("md. Rafiq %1").arg(i),
                            QStringLiteral("0171%1").arg(i)));
        }
        QVERIFY(dm().database().commit());
        for (const QString& text : {QStringLiteral("m"), QStringLiteral("MO"), QStringLiteral("d")}) {
            const QStringList expected = scan(text);
            QVERIFY(expected.size() > 25);
            StatementCounter counter(dm().database());
            QVERIFY(counter.isAttached());
            QCOMPARE(saleIds(dm().getAllSales(text, 25, 0, QStringLiteral("id"), false)), expected.mid(0, 25));
            if (text != QLatin1String("MO"))
                QCOMPARE(counter.count(QStringLiteral("IN (SELECT id FROM sales")), 0);
            QCOMPARE(saleIds(dm().getAllSales(text, 25, 50, QStringLiteral("id"), false)), expected.mid(50, 25));
            QCOMPARE(dm().countSales(text), int(expected.size()));
        }
    }

    // One and two characters match where a text begins: the number, the name or the phone.
    void shortSearchMatchesBeginnings()
    {
        QCOMPARE(saleIds(dm().getAllSales(QStringLiteral("ka"), 0, 0, QStringLiteral("id"), false)),
                 (QStringList{"INV-00002", "INV-00001"}));
        QCOMPARE(dm().countSales(QStringLiteral("im")), 0);
        QCOMPARE(saleIds(dm().getAllSales(QStringLiteral("01"), 25, 0, QStringLiteral("id"), false)).size(), 8);
        QCOMPARE(saleIds(dm().getAllSales(QStringLiteral("p"), 25, 0, QStringLiteral("id"), false)),
                 (QStringList{"POS-00008", "POS-00007"}));
    }

    // The count is read again only after something it counts may have changed, and it then
    // agrees with a recount, for the whole list and for a search.
    void countFollowsEveryKindOfChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QVariantList>("values");
        const int here = dm().currentBranchId();
        QTest::newRow("sale added") << QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name) "
                                                      "VALUES ('INV-00020', ?, 'Karim Khan')")
                                    << QVariantList{here};
        QTest::newRow("sale deleted") << QStringLiteral("DELETE FROM sales WHERE sale_id='INV-00001'") << QVariantList{};
        QTest::newRow("customer renamed") << QStringLiteral("UPDATE sales SET customer_name='Rahim' WHERE "
                                                            "sale_id='INV-00002'")
                                          << QVariantList{};
        QTest::newRow("sale moved to the other branch") << QStringLiteral("UPDATE sales SET branch_id=? WHERE "
                                                                          "sale_id='INV-00001'")
                                                        << QVariantList{m_session.biz.secondBranch};
        QTest::newRow("sale of the other branch") << QStringLiteral("INSERT INTO sales (sale_id, branch_id, "
                                                                    "customer_name) VALUES ('X-1', ?, 'Karim')")
                                                  << QVariantList{m_session.biz.secondBranch};
        QTest::newRow("payment") << QStringLiteral("UPDATE sales SET paid=100 WHERE sale_id='INV-00001'")
                                 << QVariantList{};
    }
    void countFollowsEveryKindOfChange()
    {
        QFETCH(QString, change);
        QFETCH(QVariantList, values);
        for (const QString& text : {QString(), QStringLiteral("kar"), QStringLiteral("k")})
            QCOMPARE(dm().countSales(text), recount(text));
        {
            // Nothing changed: the kept counts answer.
            StatementCounter counter(dm().database());
            dm().countSales(QString());
            dm().countSales(QStringLiteral("kar"));
            QCOMPARE(counter.count(QStringLiteral("COUNT(*)")), 0);
        }
        QVERIFY(exec(change, values));
        {
            // The whole list's count is the sale counter's: no sale is counted after a change.
            const int expected = recount(QString());
            StatementCounter counter(dm().database());
            QCOMPARE(dm().countSales(QString()), expected);
            QCOMPARE(counter.count(QStringLiteral("COUNT(*) FROM sales")), 0);
        }
        for (const QString& text : {QString(), QStringLiteral("kar"), QStringLiteral("k")})
            QCOMPARE(dm().countSales(text), recount(text));
    }

    // A count taken inside a write that is then rolled back is not kept for after it.
    void countAfterARollback()
    {
        const int before = dm().countSales(QString());
        QVERIFY(dm().database().transaction());
        QVERIFY(addSale(QStringLiteral("INV-00030"), QStringLiteral("Nasrin"), QString()));
        QCOMPARE(dm().countSales(QString()), before + 1);
        QVERIFY(dm().database().rollback());
        QCOMPARE(dm().countSales(QString()), before);
        QCOMPARE(dm().countSales(QString()), recount(QString()));
    }

    // The branch filter is part of what a count is kept under: each branch, and All
    // Branches, gets its own.
    void countFollowsTheBranchFilter()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('X-2', ?), ('X-3', ?)"),
                     {m_session.biz.secondBranch, m_session.biz.secondBranch}));
        const int here = dm().countSales(QString());
        QCOMPARE(here, recount(QString()));
        BranchContext::instance().setCurrentBranch(m_session.biz.secondBranch);
        dm().setCurrentBranchId(m_session.biz.secondBranch);
        QCOMPARE(dm().countSales(QString()), 2);
        BranchContext::instance().setAllBranchesMode(true);
        QCOMPARE(dm().countSales(QString()), here + 2);
        BranchContext::instance().setAllBranchesMode(false);
        BranchContext::instance().setCurrentBranch(m_session.biz.mainBranch);
        dm().setCurrentBranchId(m_session.biz.mainBranch);
        QCOMPARE(dm().countSales(QString()), here);
    }

    // Writes made while the index is held back wait in its backlog, in their transaction;
    // written later they leave the index exactly as if written at once, whatever happened
    // to the row meanwhile (edited, deleted, renumbered, changed again without the hold).
    void heldWritesAreIndexedLater_data()
    {
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QStringList>("after");
        const QString rename = QStringLiteral("UPDATE sales SET customer_name='Zubair Held' WHERE sale_id='INV-00001'");
        const QString insert = QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name) "
                                              "SELECT 'INV-00077', branch_id, 'Zubair New' FROM sales LIMIT 1");
        QTest::newRow("insert") << QStringList{insert} << QStringList{};
        QTest::newRow("edit") << QStringList{rename} << QStringList{};
        QTest::newRow("delete") << QStringList{QStringLiteral("DELETE FROM sales WHERE sale_id='INV-00002'")}
                                << QStringList{};
        QTest::newRow("renumbered") << QStringList{QStringLiteral("UPDATE sales SET id=id+1000 WHERE sale_id='INV-00003'")}
                                    << QStringList{};
        QTest::newRow("edited twice") << QStringList{rename, QStringLiteral("UPDATE sales SET customer_phone='0199' "
                                                                            "WHERE sale_id='INV-00001'")}
                                      << QStringList{};
        // The firing statement's conflict clause does not reach the row already waiting.
        QTest::newRow("edited twice, or fail") << QStringList{QStringLiteral("UPDATE OR FAIL sales SET customer_name="
                                                                             "'Zubair Held' WHERE sale_id='INV-00001'"),
                                                              QStringLiteral("UPDATE OR FAIL sales SET customer_name="
                                                                             "'Zubair Later' WHERE sale_id='INV-00001'")}
                                               << QStringList{};
        QTest::newRow("inserted then deleted") << QStringList{insert, QStringLiteral("DELETE FROM sales WHERE "
                                                                                     "sale_id='INV-00077'")}
                                               << QStringList{};
        QTest::newRow("edited again without the hold")
            << QStringList{rename}
            << QStringList{QStringLiteral("UPDATE sales SET customer_name='Zubair Later' WHERE sale_id='INV-00001'")};
        QTest::newRow("deleted without the hold")
            << QStringList{insert} << QStringList{QStringLiteral("DELETE FROM sales WHERE sale_id='INV-00077'")};
        QTest::newRow("another row without the hold")
            << QStringList{rename}
            << QStringList{QStringLiteral("UPDATE sales SET customer_name='Zubair Other' WHERE sale_id='INV-00004'")};
    }
    void heldWritesAreIndexedLater()
    {
        QFETCH(QStringList, held);
        QFETCH(QStringList, after);
        QSqlDatabase db = dm().database();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            for (const QString& sql : held)
                QVERIFY2(exec(sql), qPrintable(sql));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        QVERIFY(SearchBacklog::behind(db));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM search_index_hold")), 0);
        // Nothing of the held writes is in the index yet; what was there still is.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"Zubair\"'")), 0);
        for (const QString& sql : after)
            QVERIFY2(exec(sql), qPrintable(sql));
        QVERIFY(SearchBacklog::indexNow(db));
        QVERIFY(!SearchBacklog::behind(db));
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
        for (const char* text : {"zubair", "Held", "Later", "Other", "karim", "INV-0000", "0199", "ärz", "New"})
            QCOMPARE(saleIds(dm().getAllSales(QString::fromUtf8(text), 0, 0, QStringLiteral("id"), false)),
                     scan(QString::fromUtf8(text)));
    }

    // While rows wait in the backlog (written under the hold, the thread not yet through),
    // the list searches find them by what they hold now, in the list's own order, and no
    // longer by what the index still holds of them; likewise once they are written.
    void waitingRowsAreFound()
    {
        QSqlDatabase db = dm().database();
        SearchBacklog::instance().stop();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            QVERIFY(addSale(QStringLiteral("INV-00078"), QStringLiteral("Zubair Waiting"), QStringLiteral("0199")));
            QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name='Zubair Held' WHERE sale_id='INV-00001'")));
            QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='INV-00006'")));
            QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES "
                                        "('C-W1', 'Zubair Waiting', '0199'), ('C-W2', 'Karim Waiting', '0188')")));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        QVERIFY(!SearchBacklog::instance().isRunning());
        QVERIFY(SearchBacklog::behind(db));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"Zubair\"'")), 0);
        const auto customers = [](const QString& text, int limit) {
            QStringList names;
            for (const QVariantMap& c : dm().getAllCustomers(text, limit, 0))
                names << c.value(QStringLiteral("name")).toString();
            return names;
        };
        for (int round = 0; round < 2; ++round) {
            const char* when = round == 0 ? "waiting" : "written";
            for (const char* text : {"zubair", "Held", "karim", "uddin", "traders", "0199", "INV-0000", "ärz"}) {
                const QString t = QString::fromUtf8(text);
                const QStringList expected = scan(t);
                QVERIFY2(saleIds(dm().getAllSales(t, 0, 0, QStringLiteral("id"), false)) == expected,
                         qPrintable(t + QLatin1Char(' ') + QLatin1String(when)));
                QCOMPARE(saleIds(dm().getAllSales(t, 2, 0, QStringLiteral("id"), false)), expected.mid(0, 2));
                QCOMPARE(dm().countSales(t), int(expected.size()));
            }
            QCOMPARE(customers(QStringLiteral("waiting"), 25), (QStringList{"Karim Waiting", "Zubair Waiting"}));
            QCOMPARE(customers(QStringLiteral("zubair"), 0), QStringList{"Zubair Waiting"});
            QCOMPARE(dm().countCustomers(QStringLiteral("waiting")), 2);
            if (round == 0) {
                QVERIFY(SearchBacklog::instance().waitUntilIndexed(db));
                QVERIFY(!SearchBacklog::behind(db));
            }
        }
    }

    // The backlog's thread writes what waits in transactions of its own, a few rows each.
    void threadWritesWhatWaits()
    {
        QSqlDatabase db = dm().database();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            for (int i = 0; i < 30; ++i)
                QVERIFY(addSale(QStringLiteral("T-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Threaded one"),
                                QString()));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search_backlog")), 30);
        SearchBacklog::instance().stop();
        SearchBacklog::setRowsPerTransaction(7);
        const qint64 stepsBefore = SearchBacklog::committedSteps();
        QVERIFY(SearchBacklog::instance().waitUntilIndexed(db));
        QVERIFY(SearchBacklog::committedSteps() - stepsBefore >= 5);
        QCOMPARE(dm().countSales(QStringLiteral("threaded")), 30);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
        SearchBacklog::setRowsPerTransaction(0);
    }

    // A writer that keeps adding held rows a few at a time (a pull's slices, each in its turn)
    // has the thread gather them while they come, fewer than a transaction of its holds: they
    // are written once the writes stop (or at the wait for them), not in a short transaction
    // after every moment that the next write would wait for. The index is whole after.
    void rowsThatKeepComingAreGathered()
    {
        QSqlDatabase db = dm().database();
        SearchBacklog::instance().stop();
        int added = 0;
        const auto addHeld = [&] {
            const SearchBacklog::Turn turn;
            TransactionGuard tx(db);
            if (!tx.isActive() || !SearchBacklog::hold(db))
                return false;
            const QString id = QStringLiteral("G-%1").arg(added++, 3, 10, QLatin1Char('0'));
            return addSale(id, QStringLiteral("Gathered one"), QString()) && SearchBacklog::release(db) && tx.commit();
        };
        QVERIFY(addHeld());
        const qint64 stepsBefore = SearchBacklog::committedSteps();
        SearchBacklog::instance().kick();
        QTRY_VERIFY(!SearchBacklog::behind(db));
        QCOMPARE(SearchBacklog::committedSteps(), stepsBefore + 1);
        // A row every few milliseconds for a second and a half.
        QElapsedTimer writing;
        writing.start();
        while (writing.elapsed() < 1500) {
            QVERIFY(addHeld());
            QTest::qWait(25);
        }
        // Fewer than the fewest rows a transaction of the thread holds.
        QVERIFY(added < 64);
        const qint64 whileWriting = SearchBacklog::committedSteps() - stepsBefore - 1;
        QVERIFY2(whileWriting <= 2, qPrintable(QString::number(whileWriting)));
        QVERIFY(SearchBacklog::instance().waitUntilIndexed(db));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"Gathered one\"'")),
                 added);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
    }

    // A wait for the backlog begun from the events of a writer's turn (a pull begun while an
    // import's slice holds its turn, or waits for one): the holder is further down the
    // stack, between its writes, so the turn gives way and the thread writes what waits,
    // not this thread; the holder gets its turn once the thread is between transactions.
    void aWaitInsideATurnIsWrittenByTheThread_data()
    {
        QTest::addColumn<bool>("turnAwaited");
        QTest::newRow("a turn held") << false;
        QTest::newRow("a turn waited for") << true;
    }

    void aWaitInsideATurnIsWrittenByTheThread()
    {
        QFETCH(bool, turnAwaited);
        QSqlDatabase db = dm().database();
        SearchBacklog::instance().stop();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            for (int i = 0; i < 24; ++i)
                QVERIFY(addSale(QStringLiteral("W-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Turned one"),
                                QString()));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        QVERIFY(SearchBacklog::behind(db));
        SearchBacklog::setRowsPerTransaction(6);
        // The thread's first transaction waits inside (the turn is then waited for) until
        // the wait has begun.
        auto inside = std::make_shared<std::atomic<bool>>(false);
        auto letGo = std::make_shared<std::atomic<bool>>(!turnAwaited);
        const auto unwatch = qScopeGuard([] {
            SearchBacklog::setStepWatch({});
            SearchBacklog::setRowsPerTransaction(0);
        });
        SearchBacklog::setStepWatch([inside, letGo](qint64) {
            *inside = true;
            QElapsedTimer held;
            held.start();
            while (!letGo->load() && held.elapsed() < 10000)
                std::this_thread::yield();
            return true;
        });
        if (turnAwaited) {
            SearchBacklog::instance().kick();
            QTRY_VERIFY(inside->load());
        }
        bool waited = false;
        bool written = false;
        qint64 steps = 0;
        const qint64 stepsBefore = SearchBacklog::committedSteps();
        // Should the wait not end by itself (the thread kept from writing), the thread is
        // stopped, each time it is started again: what waits is then written on this thread.
        QTimer stuck;
        QObject::connect(&stuck, &QTimer::timeout, [] { SearchBacklog::instance().stop(); });
        // Bound to the timer, so a shot not yet run when a check ends the test is dropped.
        QTimer::singleShot(0, &stuck, [&] {
            *letGo = true;
            stuck.start(3000);
            written = SearchBacklog::instance().waitUntilIndexed(db);
            stuck.stop();
            steps = SearchBacklog::committedSteps() - stepsBefore;
            // The turn is taken while a loop runs inside the one that waits for it (a pull's,
            // say), and taken once: more ticks of that loop take nothing more.
            QTRY_VERIFY(SearchBacklog::instance().interfaceTurnHeld());
            QEventLoop more;
            QTimer tick;
            int ticks = 0;
            QObject::connect(&tick, &QTimer::timeout, &more, [&] {
                if (++ticks == 5)
                    more.quit();
            });
            tick.start(2);
            more.exec();
            waited = true;
        });
        {
            // The writer's turn, taken at once or once the thread's transaction is over;
            // the wait runs in the events of the turn (as they run in the wait for it).
            const SearchBacklog::Turn turn;
            if (!turnAwaited)
                QTRY_VERIFY(waited);
            QVERIFY(waited);
            // The turn is the holder's: the thread is outside any transaction, and the
            // main connection takes the file's lock at once.
            const MainWriterWait::NoWaitScope noWait(db);
            QSqlQuery begin(db);
            QVERIFY2(begin.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(begin.lastError().text()));
            QVERIFY(begin.exec(QStringLiteral("ROLLBACK")));
        }
        QVERIFY(!SearchBacklog::instance().interfaceTurnHeld());
        QVERIFY(written);
        QVERIFY(!SearchBacklog::behind(db));
        // 24 rows, 6 a transaction: every one of them written by the thread.
        QVERIFY2(steps >= 4, qPrintable(QString::number(steps)));
        QCOMPARE(dm().countSales(QStringLiteral("turned one")), 24);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"Turned one\"'")), 24);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
    }

    // When the thread cannot write what waits (each of its transactions ends unfinished),
    // the wait writes it itself, a few rows a transaction with the window's events between
    // them, and the index is whole.
    void whatTheThreadLeavesIsWrittenInShortSteps()
    {
        QSqlDatabase db = dm().database();
        SearchBacklog::instance().stop();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            for (int i = 0; i < 300; ++i)
                QVERIFY(addSale(QStringLiteral("S-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Stepped one"),
                                QString()));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        const auto unwatch = qScopeGuard([] { SearchBacklog::setStepWatch({}); });
        SearchBacklog::setStepWatch([](qint64) { return false; });
        const qint64 stepsBefore = SearchBacklog::committedSteps();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("thread left rows waiting")));
        StatementCounter statements(db);
        QVERIFY(statements.isAttached());
        QVERIFY(SearchBacklog::instance().waitUntilIndexed(db));
        QCOMPARE(SearchBacklog::committedSteps(), stepsBefore);
        QVERIFY(!SearchBacklog::behind(db));
        QVERIFY2(statements.count(QStringLiteral("DELETE FROM sales_search_backlog WHERE id <=")) >= 3,
                 qPrintable(statements.statements().join(QLatin1Char('\n'))));
        QCOMPARE(dm().countSales(QStringLiteral("stepped one")), 300);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"Stepped one\"'")), 300);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
    }

    // With nothing waiting a pass of the thread takes no write lock (its statements are
    // prepared, the file's schema read, and the backlog looked at outside any transaction):
    // a writer that holds the file's lock meanwhile does not keep it waiting, nor the other
    // way round.
    void aPassWithNothingWaitingTakesNoLock()
    {
        QSqlDatabase db = dm().database();
        SearchBacklog::instance().stop();
        QVERIFY(!SearchBacklog::behind(db));
        QSqlQuery writer(db);
        QVERIFY2(writer.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(writer.lastError().text()));
        const auto rollback = qScopeGuard([&] { QSqlQuery(db).exec(QStringLiteral("ROLLBACK")); });
        SearchBacklog::instance().kick();
        QVERIFY(SearchBacklog::instance().isRunning());
        // It waits a moment for more and ends, long before SQLite's wait for the lock would.
        QTRY_VERIFY_WITH_TIMEOUT(!SearchBacklog::instance().isRunning(), 3000);
    }

    // The program stopped while rows waited (its thread's transaction unfinished) and, in
    // a writer that failed, with the hold stored: the next open drops the hold and writes
    // what waits, and the index is whole.
    void rowsLeftWaitingAreWrittenAtTheNextOpen()
    {
        QSqlDatabase db = dm().database();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            for (int i = 0; i < 20; ++i)
                QVERIFY(addSale(QStringLiteral("K-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Killed one"),
                                QString()));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        // Rows waiting in every index's backlog (a sale may touch other indexed tables).
        const auto waiting = [] {
            QSqlQuery tables(dm().database());
            tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%\\_backlog' "
                                       "ESCAPE '\\'"));
            QStringList names;
            while (tables.next())
                names << tables.value(0).toString();
            int rows = 0;
            for (const QString& name : std::as_const(names))
                rows += count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(name));
            return rows;
        };
        const int waitingBefore = waiting();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search_backlog")), 20);
        // A thread still waiting for more from before keeps the size it started with.
        SearchBacklog::instance().stop();
        SearchBacklog::setRowsPerTransaction(8);
        auto looks = std::make_shared<std::atomic<int>>(0);
        const auto unwatch = qScopeGuard([] {
            SearchBacklog::setStepWatch({});
            SearchBacklog::setRowsPerTransaction(0);
        });
        SearchBacklog::setStepWatch([looks](qint64) { return ++*looks < 2; });
        SearchBacklog::instance().kick();
        QTRY_VERIFY(!SearchBacklog::instance().isRunning());
        QCOMPARE(looks->load(), 2);
        // One step of 8 went in; the second never committed.
        QCOMPARE(waiting(), waitingBefore - 8);
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM sales_search_backlog")) >= 12);
        QVERIFY(exec(QStringLiteral("INSERT INTO search_index_hold (id) VALUES (1)")));
        SearchBacklog::setStepWatch({});
        SearchBacklog::setRowsPerTransaction(0);

        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM search_index_hold")), 0);
        QTRY_VERIFY(!SearchBacklog::behind(dm().database()));
        // A sale made now is indexed at once again.
        QVERIFY(addSale(QStringLiteral("K-100"), QStringLiteral("Killed later"), QString()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search_backlog")), 0);
        QCOMPARE(dm().countSales(QStringLiteral("killed")), 21);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
    }

    // Start-up holds the writing of rows left waiting until the window shows: the open
    // leaves them waiting (the searches find them all the same), the hold's end has the
    // thread write them.
    void rowsLeftWaitingWaitForTheWindow()
    {
        QSqlDatabase db = dm().database();
        SearchBacklog::instance().stop();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            for (int i = 0; i < 5; ++i)
                QVERIFY(addSale(QStringLiteral("L-%1").arg(i), QStringLiteral("Left waiting"), QString()));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        SearchBacklog::instance().holdUntilShown();
        dm().close();
        QVERIFY(dm().open());
        QVERIFY(!SearchBacklog::instance().isRunning());
        QVERIFY(SearchBacklog::behind(dm().database()));
        QCOMPARE(dm().countSales(QStringLiteral("left waiting")), 5);
        SearchBacklog::instance().releaseHold();
        QTRY_VERIFY(!SearchBacklog::behind(dm().database()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"Left waiting\"'")),
                 5);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
    }

    // A file whose triggers an older version made (each entry written at once, no backlog)
    // gets the present ones at its open; its index stays whole.
    void olderTriggersAreReplacedAtOpen()
    {
        QVERIFY(exec(QStringLiteral("DROP TRIGGER sales_search_ai")));
        QVERIFY(exec(QStringLiteral("DROP TRIGGER sales_search_ai_later")));
        QVERIFY(exec(QStringLiteral("DROP TABLE sales_search_backlog")));
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER sales_search_ai AFTER INSERT ON sales BEGIN INSERT INTO "
                                    "sales_search(rowid, sale_id, customer_name, customer_phone) VALUES (new.id, "
                                    "new.sale_id, new.customer_name, new.customer_phone); END")));
        QVERIFY(addSale(QStringLiteral("OLD-1"), QStringLiteral("Written by the old trigger"), QString()));
        dm().close();
        QVERIFY(dm().open());
        QVERIFY(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='sales_search_ai'"))
                    .toString()
                    .contains(QLatin1String("sales_search_backlog")));
        QSqlDatabase db = dm().database();
        {
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QVERIFY(SearchBacklog::hold(db));
            QVERIFY(addSale(QStringLiteral("OLD-2"), QStringLiteral("Written by the old trigger too"), QString()));
            QVERIFY(SearchBacklog::release(db));
            QVERIFY(tx.commit());
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales_search_backlog")), 1);
        QVERIFY(SearchBacklog::instance().waitUntilIndexed(db));
        QCOMPARE(dm().countSales(QStringLiteral("old trigger")), 2);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales_search(sales_search, rank) VALUES('integrity-check', 1)")));
    }

private:
    SaleSession m_session;
};

ORVANE_TEST_MAIN(SaleSearchTest)
#include "tst_salesearch.moc"
