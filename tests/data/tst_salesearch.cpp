// The sales list search through its text index: the same sales as a plain scan for every
// kind of text (short, long, any case, LIKE's own wildcards, quotes, non-ASCII letters),
// and an index that follows inserts, edits and deletes.

#include "salefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

using namespace SaleFixture;

namespace {

bool addSale(const QString& saleId, const QString& name, const QString& phone)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, customer_phone, sale_date, "
                               "total, paid) VALUES (?,?,?,?, '2026-03-10 10:00:00', 100, 0)"),
                {saleId, dm().currentBranchId(), name, phone});
}

QStringList ids(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("sale_id")).toString();
    return out;
}

// What a plain scan finds: LIKE over the three columns, the user's % and _ taken literally.
QStringList scan(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    t.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    t.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    const QString p = QLatin1Char('%') + t + QLatin1Char('%');
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT sale_id FROM sales WHERE sale_id LIKE ? ESCAPE '\\' OR customer_name LIKE ? "
                             "ESCAPE '\\' OR customer_phone LIKE ? ESCAPE '\\' ORDER BY id DESC"));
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
        for (const char* t : {"kar", "KARIM", "im", "k", "  uddin  ", "ärz", "ÄRZ", "Ärzte", "0171", "00000",
                              "inv-0000", "pos", "100%", "% c", "n_l", "_", "%", "\"hi\"", "say \"", "রহিম",
                              "\\sl", "1 1", "zzz", "ডি", "o"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void sameMatchesAsAScan()
    {
        QFETCH(QString, text);
        const QStringList expected = scan(text);
        QCOMPARE(ids(dm().getAllSales(text, 0, 0, QStringLiteral("id"), false)), expected);
        QCOMPARE(dm().countSales(text), int(expected.size()));
    }

    void indexFollowsChanges()
    {
        QCOMPARE(dm().countSales(QStringLiteral("nasrin")), 0);
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name='Nasrin Akter' WHERE sale_id='POS-00008'")));
        QCOMPARE(ids(dm().getAllSales(QStringLiteral("nasrin"), 25, 0, QStringLiteral("id"), false)),
                 QStringList{"POS-00008"});
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid=100 WHERE sale_id='POS-00008'")));
        QCOMPARE(dm().countSales(QStringLiteral("nasrin")), 1);
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='POS-00008'")));
        QCOMPARE(dm().countSales(QStringLiteral("nasrin")), 0);
        QVERIFY(addSale(QStringLiteral("INV-00010"), QStringLiteral("Nasrin"), QString()));
        QCOMPARE(dm().countSales(QStringLiteral("asri")), 1);
    }

    // The index holds the texts, and the list's own reads go through it for a search of
    // three or more characters, not for a shorter one.
    void longSearchUsesTheIndex()
    {
        QSqlQuery q(dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"karim\"'")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        q.finish();

        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        QCOMPARE(dm().countSales(QStringLiteral("karim")), 2);
        QCOMPARE(dm().getAllSales(QStringLiteral("karim"), 25, 0, QStringLiteral("id"), false).size(), 2);
        QCOMPARE(counter.count(QStringLiteral("sales_search MATCH")), 2);
        counter.clear();
        dm().countSales(QStringLiteral("ka"));
        QCOMPARE(counter.count(QStringLiteral("sales_search MATCH")), 0);
    }

private:
    SaleSession m_session;
};

ORVANE_TEST_MAIN(SaleSearchTest)
#include "tst_salesearch.moc"
