// The one customer list: a page of it, searched as the user types, gives exactly the
// customers a plain text match over every customer gives, newest first, whether the search
// index answers (three characters or more) or the customers are walked; the index follows
// every change. And the customers' own product prices, read for one product or a screenful.

#include "support/fixturebasics.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include "data/databasemanager.h"

#include <QtTest>

using SqlTest::exec;

namespace {

using FixtureBasics::dm;

// Keeps the order of the rows, so comparing two of these lists checks the sorting as well as the
// members.
QStringList ids(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("customer_id")).toString();
    return out;
}

// Declared ahead because reference() calls it before its definition.
QStringList likeReference(const QString& search);

// What a plain LIKE over every customer gives (SQLite's LIKE: ASCII letters in any case),
// and the names that hold the text in any case, letters outside ASCII too ("ÉMILE" is
// "Émile"), as Qt folds them.
QStringList reference(const QString& search)
{
    QStringList liked = likeReference(search);
    // Trimmed just as likeReference() trims, so both halves look for the same text. An empty
    // search folds to an empty string, which every name contains, and so gives every live
    // customer.
    const QString folded = search.trimmed().toCaseFolded();
    QSqlQuery q(dm().database());
    // Walking the table once in descending id gives newest first and lists a customer once, even
    // when both kinds of match hit. COALESCE lets a NULL and an empty deleted_at both mean a live
    // customer.
    q.exec(QStringLiteral("SELECT customer_id, name FROM customers WHERE COALESCE(deleted_at,'')='' ORDER BY id DESC"));
    QStringList out;
    while (q.next()) {
        const QString id = q.value(0).toString();
        // Only the name gets the wider folding. Phone, id and address match through LIKE alone.
        if (liked.contains(id) || q.value(1).toString().toCaseFolded().contains(folded))
            out << id;
    }
    return out;
}

QStringList likeReference(const QString& search)
{
    QSqlQuery q(dm().database());
    QString term = search.trimmed();
    // The backslash must be doubled first, or the ones put before % and _ would be doubled in turn
    // and stop escaping. A search for "0% c" becomes the pattern "%0\% c%", in which only the
    // outer signs are wildcards.
    term.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    const QString like = QLatin1Char('%') + term + QLatin1Char('%');
    q.prepare(QStringLiteral("SELECT customer_id FROM customers WHERE COALESCE(deleted_at,'')='' AND (name LIKE ? "
                             "ESCAPE '\\' OR phone LIKE ? ESCAPE '\\' OR customer_id LIKE ? ESCAPE '\\' OR "
                             "address LIKE ? ESCAPE '\\') ORDER BY id DESC"));
    // One pattern serves all four placeholders: name, phone, customer id and address.
    for (int i = 0; i < 4; ++i)
        q.addBindValue(like);
    QStringList out;
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

bool addCustomer(const QString& id, const QString& name, const QString& phone, const QString& address = QString())
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, address) VALUES (?,?,?,?)"),
                {id, name, phone, address});
}

} // namespace

// Each test, and each row of search_data(), gets its own environment and database through init()
// and cleanup(), so customers added or renamed in one test never reach another.
class TstCustomerList : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(exec(QStringLiteral("DELETE FROM customers")));
        // The order of these inserts is what "newest first" means in the expected lists, because
        // the sorting goes by row id and not by the customer code.
        QVERIFY(addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim Uddin"), QStringLiteral("01711000001"),
                            QStringLiteral("Mirpur 10")));
        QVERIFY(addCustomer(QStringLiteral("C-2"), QStringLiteral("karima Begum"), QStringLiteral("01811000002")));
        // The name Rahim does not contain "kar", so this customer is found by that search through
        // the id alone.
        QVERIFY(addCustomer(QStringLiteral("C-KAR"), QStringLiteral("Rahim"), QStringLiteral("019")));
        QVERIFY(addCustomer(QStringLiteral("C-4"), QStringLiteral("100% Cotton House"), QStringLiteral("016")));
        QVERIFY(addCustomer(QStringLiteral("C-5"), QStringLiteral("Karim Gone"), QStringLiteral("015")));
        // Marked as deleted but still in the table, with a name that would match both "kar" and
        // "Gone" if the mark were ignored.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET deleted_at='2024-01-01' WHERE customer_id='C-5'")));
        QVERIFY(addCustomer(QStringLiteral("C-6"), QStringLiteral("Émile Store"), QStringLiteral("013")));
    }
    // Released here so that the old environment is gone before init() builds the next. Assigning
    // over it there would construct the new one first and destroy the old one after.
    void cleanup() { m_env.reset(); }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("every live customer, newest first")
            << QString() << QStringList{"C-6", "C-4", "C-KAR", "C-2", "C-1"};
        QTest::newRow("three letters: name in any case or id") << "KAR" << QStringList{"C-KAR", "C-2", "C-1"};
        QTest::newRow("two letters walk the customers") << "ka" << QStringList{"C-KAR", "C-2", "C-1"};
        // Matches inside words too: the H of House in C-4 and the h of Rahim in C-KAR.
        QTest::newRow("one letter") << "h" << QStringList{"C-4", "C-KAR"};
        QTest::newRow("phone") << "0171" << QStringList{"C-1"};
        QTest::newRow("address, trimmed") << "  mirpur " << QStringList{"C-1"};
        QTest::newRow("percent matched literally") << "0% c" << QStringList{"C-4"};
        // As a wildcard the underscore would stand for the i in "rim" and bring up C-1 and C-2.
        // Taken literally it matches nothing.
        QTest::newRow("underscore matched literally") << "r_m" << QStringList{};
        QTest::newRow("letters outside ASCII in another case") << "émile" << QStringList{"C-6"};
        QTest::newRow("capitals outside ASCII, through the index") << "ÉMILE ST" << QStringList{"C-6"};
        // Two characters are too few for the index, so the walk must fold É as well.
        QTest::newRow("two letters outside ASCII, walked") << "ém" << QStringList{"C-6"};
        QTest::newRow("the same letters in their own case") << "Émile" << QStringList{"C-6"};
        QTest::newRow("a deleted customer is never listed") << "Gone" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        // The reference is held against the handwritten list first, so a mistake in it shows up
        // before the real list is judged.
        QCOMPARE(reference(search), expected);
        // SQLite alone keeps the case of letters outside ASCII.
        if (search.contains(QChar(0xc9)) == false && search.contains(QChar(0xe9)))
            QVERIFY(likeReference(search).isEmpty());
        // A limit of -1 means no limit. The page of 50 below is larger than the table and must
        // give the same rows.
        QCOMPARE(ids(dm().getAllCustomers(search, -1, 0)), expected);
        QCOMPARE(ids(dm().getAllCustomers(search, 50, 0)), expected);
    }

    void pagesNewestFirst()
    {
        QCOMPARE(ids(dm().getAllCustomers(QString(), 2, 0)), (QStringList{"C-6", "C-4"}));
        QCOMPARE(ids(dm().getAllCustomers(QString(), 2, 2)), (QStringList{"C-KAR", "C-2"}));
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("kar"), 2, 0)), (QStringList{"C-KAR", "C-2"}));
        // The offset counts matches, not customers: "kar" has three, so skipping two leaves a last
        // page of one.
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("kar"), 2, 2)), (QStringList{"C-1"}));
        // A negative offset is read as 0 and gives the first page.
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("kar"), 2, -5)), (QStringList{"C-KAR", "C-2"}));
    }

    // The folded names follow a new customer and a new name, and never travel: no
    // customer record carries them.
    void foldedNamesFollowChangesAndStayHere()
    {
        QVERIFY(addCustomer(QStringLiteral("C-8"), QStringLiteral("Ôlga Ñandú"), QStringLiteral("0188")));
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("ÑANDÚ"), 50, 0)), QStringList{"C-8"});
        // The name is changed by a plain SQL statement with no call on dm(), so the folded name
        // has to follow the table itself.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET name='Ôlga Çelik' WHERE customer_id='C-8'")));
        // The old name must stop matching as well. A stale folded copy would still find C-8 here.
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("ñandú"), 50, 0)), QStringList{});
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("çELIK"), 50, 0)), QStringList{"C-8"});
        QSqlQuery q(dm().database());
        // A record is its row: the folded names are no column of the rows that travel.
        for (const char* table : {"customers", "items"}) {
            // SQLite returns one row per column of the table, and none for a table it does not
            // know.
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QLatin1String(table))));
            int columns = 0;
            while (q.next()) {
                ++columns;
                QVERIFY2(!q.value(0).toString().contains(QStringLiteral("fold")), qPrintable(q.value(0).toString()));
            }
            // Without this count, a misspelt table name would skip the loop above and pass
            // unnoticed.
            QVERIFY(columns > 3);
        }
    }

    // The index follows a new customer, a changed name or phone, and a removed row.
    void indexFollowsChanges()
    {
        QVERIFY(addCustomer(QStringLiteral("C-7"), QStringLiteral("Nasrin"), QStringLiteral("0199")));
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("nasrin"), 50, 0)), QStringList{"C-7"});
        // Name and phone change in one statement, so the searches below check that new values are
        // found and that the old phone is forgotten.
        QVERIFY(exec(QStringLiteral("UPDATE customers SET name='Nasrin Akter', phone='0155' WHERE customer_id='C-7'")));
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("akter"), 50, 0)), QStringList{"C-7"});
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("0199"), 50, 0)), QStringList{});
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("0155"), 50, 0)), QStringList{"C-7"});
        // This takes the row out for good, unlike the deleted_at mark set in init(), so the index
        // has to drop its entry too.
        QVERIFY(exec(QStringLiteral("DELETE FROM customers WHERE customer_id='C-7'")));
        QCOMPARE(ids(dm().getAllCustomers(QStringLiteral("nasrin"), 50, 0)), QStringList{});
    }

    void productPrices()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO items (id, item_code, name, sku) VALUES (901, 'P1', 'Pen', 'P1'), "
                                    "(902, 'P2', 'Ink', 'P2'), (903, 'P3', 'Pad', 'P3')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO customer_product_prices (customer_id, item_id, price) VALUES "
                                    "('C-1', 901, 12.5), ('C-1', 902, 0), ('C-2', 903, 7)")));
        // 903 is priced only for C-2 and -4 is no valid product. Both are left out of the result
        // rather than entered as -1.
        const QHash<int, double> prices = dm().getCustomerProductPrice(QStringLiteral("C-1"), {901, 902, 903, -4});
        QCOMPARE(prices.size(), 2);
        QCOMPARE(prices.value(901), 12.5);
        // Checked before the value, because QHash::value() also gives 0 for a key that is absent.
        QVERIFY(prices.contains(902)); // a free product is a price too
        QCOMPARE(prices.value(902), 0.0);
        QCOMPARE(dm().getCustomerProductPrice(QStringLiteral("C-1"), 901), 12.5);
        // Asked for one product, the call has no way to leave it out, so it answers -1 where the
        // list form has no entry.
        QCOMPARE(dm().getCustomerProductPrice(QStringLiteral("C-1"), 903), -1.0);
        QCOMPARE(dm().getCustomerProductPrice(QString(), 901), -1.0);
        QCOMPARE(dm().getCustomerProductPrice(QStringLiteral("C-1"), 0), -1.0);
        // The type is spelled out to choose the list form, since a bare {} could also stand for
        // the product id 0.
        QVERIFY(dm().getCustomerProductPrice(QStringLiteral("C-1"), QList<int>{}).isEmpty());
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCustomerList)
#include "tst_customerlist.moc"
