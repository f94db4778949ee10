// The product search of the sales forms and the installment page (a page of 40 with the
// exact code matches first): read through the search indexes, it lists the same rows in the
// same order as the plain LIKE statement over the catalogue, its serials and its variants;
// the indexes follow every write in the writer's own transaction and are filled on a file
// that had none.

#include "itemfixture.h"
#include "data/catalogue/itemsearchindex.h"
#include "data/dashboard/searchindexes.h"
#include "data/schema/trigramindex.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QRegularExpression>

using namespace ItemFixture;

namespace {

// The page length most cases ask for; the "common text, small page" case uses 3 instead, to cut
// the list elsewhere.
constexpr int kPage = 40;

// The products the search lists, as the plain statement reads them: the exact code matches
// first, then every other product holding the text in a searched field, each part in name
// order, `limit` in all.
QList<int> plainSearch(const QString& text, int branch, int limit)
{
    // The backslash is escaped first, since the two replacements after it add backslashes of their
    // own that must not be doubled. A typed "50%" becomes "50\%" and then "%50\%%", so LIKE looks
    // for the percent sign itself.
    QString pattern = text;
    pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
    pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
    pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
    // The join takes the branch row of the one branch asked for, and the IS NOT NULL test drops
    // products without one. There is no condition on is_active, so an inactive product is expected
    // in the list too.
    const QString from = QStringLiteral(
        "SELECT i.id FROM items i LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=? "
        "WHERE ibp.id IS NOT NULL");
    // Compares the text as typed, without trimming or escaping, so it binds `text` where the LIKE
    // parts bind `pattern`.
    const QString exact = QStringLiteral(" AND (i.barcode=? OR i.sku=? OR i.item_code=?)");
    // Names that hold the text in any case, letters outside ASCII too, as Qt folds them.
    QStringList foldedIds{QStringLiteral("0")};
    {
        // SQLite's LIKE ignores case for ASCII letters alone, so "éclair" would miss "Éclair box".
        // The names are folded here in C++ and the ids found go into the statement as a list; its
        // first entry 0 keeps that list filled when no name matches.
        QSqlQuery names(FixtureBasics::db());
        names.exec(QStringLiteral("SELECT id, name FROM items"));
        const QString folded = text.trimmed().toCaseFolded();
        while (names.next()) {
            if (names.value(1).toString().toCaseFolded().contains(folded))
                foldedIds << names.value(0).toString();
        }
    }
    // Products the exact part has listed are left out here, so none comes twice. COALESCE matters
    // for products with a NULL barcode, SKU or code: the comparison is then NULL, NOT NULL is NULL
    // as well, and the row would drop out although its name holds the text.
    const QString like = QStringLiteral(
        " AND NOT COALESCE(i.barcode=? OR i.sku=? OR i.item_code=?, 0)"
        " AND (i.id IN (%1) OR i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' OR i.barcode LIKE ? ESCAPE '\\'"
        " OR i.model LIKE ? ESCAPE '\\' OR i.item_code LIKE ? ESCAPE '\\'"
        " OR i.id IN (SELECT sr.item_id FROM item_serials sr WHERE sr.serial_no LIKE ? ESCAPE '\\')"
        " OR i.id IN (SELECT iv.item_id FROM item_variants iv WHERE iv.sku LIKE ? ESCAPE '\\' OR iv.barcode LIKE ? "
        "ESCAPE '\\'))")
                             .arg(foldedIds.join(QLatin1Char(',')));
    QList<int> ids;
    // Two runs instead of one sorted statement: the exact matches fill the front of `ids`, and the
    // second run appends after them.
    for (const QString& condition : {exact, like}) {
        QSqlQuery q(FixtureBasics::db());
        q.prepare(from + condition + QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id LIMIT ?"));
        q.addBindValue(branch);
        for (int i = 0; i < 3; ++i)
            q.addBindValue(text);
        // The placeholders are filled by position: the branch, the text three times, the pattern
        // eight times for the second condition (five product fields, the serial, two variant
        // fields), then the limit. A searched field added to the statement needs its bind here.
        if (condition == like) {
            for (int i = 0; i < 8; ++i)
                q.addBindValue(pattern);
        }
        // The second run gets what the first left of the page: one exact match on a page of 40
        // leaves a limit of 39.
        q.addBindValue(limit - int(ids.size()));
        // -1 marks a statement that failed, which an empty list could not tell from a text that
        // matches nothing.
        if (!q.exec())
            return {-1};
        while (q.next())
            ids << q.value(0).toInt();
    }
    return ids;
}

// The search under test, reduced to ids in the order it returns them, so comparing two lists
// checks the order along with the rows.
QList<int> listedIds(const QString& text, int limit)
{
    QList<int> ids;
    for (const QVariantMap& row : DatabaseManager::instance().getAllItems(text, 0, 0, false, QString(), 0, -1, -1, limit,
                                                                          false))
        ids << row.value(QStringLiteral("id")).toInt();
    return ids;
}

// Values in `more` replace those product() set under the same key. A refused product is logged
// with its reason and gives an id that is not positive, which the callers check with "> 0".
int addProduct(const QString& name, const QString& sku, const QVariantMap& more = {})
{
    QVariantMap data = product(name, sku);
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        data.insert(it.key(), it.value());
    QString err;
    const int id = DatabaseManager::instance().addItem(data, {}, &err);
    if (id <= 0)
        qWarning() << err;
    return id;
}

// Asks one search index directly, past the product search, so a test can tell a stale index from a
// wrong list. The ids are the index's row ids: product ids for item_barcodes_search, variant ids
// for item_variants_search.
QList<int> matched(const char* index, const QString& text)
{
    QList<int> ids;
    QSqlQuery q(FixtureBasics::db());
    // A table name cannot be bound, so it is put into the text of the statement.
    q.prepare(QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? ORDER BY rowid").arg(QLatin1String(index)));
    // The double quotes make the text one phrase; without them the hyphen in "mw-004" would be
    // read as query syntax. A trigram index matches from three characters up, and the texts passed
    // here are longer.
    q.addBindValue(QLatin1Char('"') + text + QLatin1Char('"'));
    if (!q.exec())
        return {-1};
    while (q.next())
        ids << q.value(0).toInt();
    return ids;
}

} // namespace

// The catalogue is built once and not reset between tests, and Qt Test runs the slots in the order
// they are declared. A test that adds a product therefore removes it again, and the one that drops
// the indexes comes last.
class TstItemSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_session.reset();
        // The barcode KOL-777 sits on a product with a Bengali name, so "kol-7" can reach it
        // through the barcode but not through its name.
        const QString bengali = QString::fromUtf8("\u0995\u09B2\u09AE \u09A8\u09C0\u09B2");
        QVERIFY(addProduct(QStringLiteral("Kolom Blue"), QStringLiteral("KB-100"),
                           {{QStringLiteral("barcode"), QStringLiteral("8901234567890")}})
                > 0);
        QVERIFY(addProduct(bengali, QStringLiteral("BN-1"),
                           {{QStringLiteral("barcode"), QStringLiteral("KOL-777")}})
                > 0);
        // A pair for the typed percent: were it a wildcard, "50%" would list both products instead
        // of the first.
        QVERIFY(addProduct(QStringLiteral("Zebra 50% off"), QStringLiteral("ZB-50")) > 0);
        QVERIFY(addProduct(QStringLiteral("Zebra 50 off"), QStringLiteral("ZB-51")) > 0);
        // The same for the underscore: as a wildcard, "e_c" would also match the "eXc" of the
        // second name.
        QVERIFY(addProduct(QStringLiteral("snake_case_item"), QStringLiteral("SN-1")) > 0);
        QVERIFY(addProduct(QStringLiteral("snakeXcaseXitem"), QStringLiteral("SN-2")) > 0);
        // Model and item code hold texts that the name and SKU do not, so a hit on "tx-90" or
        // "IC-777" shows that those fields are searched.
        QVERIFY(addProduct(QStringLiteral("MiXeD CaSe Router"), QStringLiteral("rt-9"),
                           {{QStringLiteral("model"), QStringLiteral("RTX-9000")},
                            {QStringLiteral("item_code"), QStringLiteral("IC-777")}})
                > 0);
        // A product whose name is another's barcode: the exact match comes first.
        QVERIFY(addProduct(QStringLiteral("8901234567890 cable"), QStringLiteral("CB-1")) > 0);
        const int phone = addProduct(QStringLiteral("Handset"), QStringLiteral("HS-1"),
                                     {{QStringLiteral("track_serial"), 1}});
        QVERIFY(phone > 0);
        // Two serials of one product in different case: "IMEI-35" matches both, yet the product
        // must be listed once.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no) VALUES (?, 'IMEI-35-7771'), "
                                    "(?, 'imei-35-0002')"),
                     {phone, phone}));
        const int shirt = addProduct(QStringLiteral("Shirt"), QStringLiteral("SH-1"));
        QVERIFY(shirt > 0);
        // The second variant has no barcode; a LIKE on NULL is not true, so it can be found by its
        // SKU alone.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_variants (item_id, sku, barcode, size, color) VALUES "
                                    "(?, 'SH-1-RED-L', '555000111', 'L', 'Red'), (?, 'SH-1-BLU-M', NULL, 'M', 'Blue')"),
                     {shirt, shirt}));
        // An accented name: found in any case, as the index and the folded names fold it.
        QVERIFY(addProduct(QString::fromUtf8("\u00C9clair box"), QStringLiteral("EC-1")) > 0);
        // Stays in the expected list, because the plain statement does not look at is_active.
        QVERIFY(addProduct(QStringLiteral("Idle stock"), QStringLiteral("ID-1"), {{QStringLiteral("is_active"), 0}}) > 0);
        // A product of the other branch only.
        const int elsewhere = addProduct(QStringLiteral("Kolom Red"), QStringLiteral("KR-1"));
        // Without its main branch row the product must not appear, so "kolom red" is expected to
        // list nothing.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=? AND branch_id=?"),
                     {elsewhere, m_session.biz.mainBranch}));
        // Enough products holding one text that it is read off the name index.
        QVERIFY(exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2400) "
                         "INSERT INTO items (item_code, name, sku, barcode, sale_price, is_active, item_type) "
                         "SELECT 'FC-' || i, 'Filler ' || printf('%04d', (i * 7919) % 2400), 'FL-' || i, '77' || i, 10, 1, "
                         "'Product' FROM n")));
        // And as many holding a code, all beyond the first products in name order.
        QVERIFY(exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2100) "
                         "INSERT INTO items (item_code, name, sku, barcode, sale_price, is_active, item_type) "
                         "SELECT 'ZC-' || i, 'Zulu ' || printf('%04d', (i * 7919) % 2100), 'ZU-' || i, 'QX-' || i, 10, "
                         "1, 'Product' FROM n")));
        // The bulk rows above went straight into items, so they get their branch rows here;
        // without them the branch join would hide them from both searches. Their names run in
        // another order than their ids: 7919 shares no factor with 2400 or 2100, so every number
        // comes up once, the first filler being 'Filler 0719' and the first of the others 'Zulu
        // 1619'. A list in id order would thus not pass for one in name order.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) SELECT id, ?, 10 "
                                    "FROM items WHERE sku LIKE 'FL-%' OR sku LIKE 'ZU-%'"),
                     {m_session.biz.mainBranch}));
    }
    void cleanupTestCase() { m_session.env.reset(); }
    // The rows give no expected ids, since plainSearch() works them out at run time; a new case
    // needs a tag, a text and a limit.
    void sameRowsAsThePlainStatement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        const QString bengali = QString::fromUtf8("\u0995\u09B2\u09AE");
        struct Case
        {
            const char* tag;
            QString text;
            int limit;
        };
        // Some cases are built to show one rule. "a 5%" matches nothing, as the name reads "a
        // 50%", but would list both zebras if the percent were a wildcard. "filler 1" fits the
        // thousand names 1000 to 1999 and must stop at the first three. "QX-17" fits 111 barcodes,
        // more than a page. One and two letters are too short for a trigram match, so the search
        // has to find them another way.
        const Case cases[] = {
            {"name, mixed case", QStringLiteral("kolom"), kPage},
            {"name, upper case", QStringLiteral("MIXED case"), kPage},
            {"bengali name", bengali, kPage},
            {"bengali, two letters", bengali.left(2), kPage},
            {"barcode, part", QStringLiteral("2345678"), kPage},
            {"barcode, whole (exact first)", QStringLiteral("8901234567890"), kPage},
            {"barcode of letters, lower case", QStringLiteral("kol-7"), kPage},
            {"sku, whole", QStringLiteral("KB-100"), kPage},
            {"sku, other case", QStringLiteral("kb-100"), kPage},
            {"item code, whole", QStringLiteral("IC-777"), kPage},
            {"model, part", QStringLiteral("tx-90"), kPage},
            {"serial, part", QStringLiteral("35-77"), kPage},
            {"serial, other case", QStringLiteral("IMEI-35"), kPage},
            {"variant sku", QStringLiteral("red-l"), kPage},
            {"variant barcode", QStringLiteral("500011"), kPage},
            {"typed percent", QStringLiteral("50%"), kPage},
            {"typed percent inside", QStringLiteral("a 5%"), kPage},
            {"typed underscore", QStringLiteral("e_c"), kPage},
            {"typed underscore, long", QStringLiteral("snake_case"), kPage},
            {"accented", QString::fromUtf8("\u00E9clair"), kPage},
            {"accented, its own case", QString::fromUtf8("\u00C9clair"), kPage},
            {"quote", QStringLiteral("\"kolom"), kPage},
            {"one letter", QStringLiteral("e"), kPage},
            {"two letters", QStringLiteral("ol"), kPage},
            {"common text, name walk", QStringLiteral("Filler"), kPage},
            {"common text, its end", QStringLiteral("ller 23"), kPage},
            {"common barcode part", QStringLiteral("771"), kPage},
            {"common text, small page", QStringLiteral("filler 1"), 3},
            {"common code, far in the name order", QStringLiteral("qx-"), kPage},
            {"common code, far, whole", QStringLiteral("QX-17"), kPage},
            {"two letters, far in the name order", QStringLiteral("lu"), kPage},
            {"inactive product", QStringLiteral("idle st"), kPage},
            {"other branch only", QStringLiteral("kolom red"), kPage},
            {"nothing", QStringLiteral("zzqq"), kPage},
            {"name of one, barcode of another", QStringLiteral("8901234567890 c"), kPage},
        };
        for (const Case& c : cases)
            QTest::newRow(c.tag) << c.text << c.limit;
    }

    void sameRowsAsThePlainStatement()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        const QList<int> plain = plainSearch(text, m_session.biz.mainBranch, limit);
        // Tells a broken reference statement apart from a search that lists the wrong rows.
        QVERIFY(!plain.contains(-1));
        QCOMPARE(listedIds(text, limit), plain);
    }

    // A rare text reads the products the indexes name, not every row of the catalogue.
    void rareTextReadsTheIndexes_data()
    {
        // Each text has at least three characters and matches few products, in a catalogue of more
        // than 4500, so a walk over the tables would be wasted work.
        QTest::addColumn<QString>("text");
        QTest::newRow("barcode") << QStringLiteral("2345678");
        QTest::newRow("variant barcode") << QStringLiteral("500011");
        QTest::newRow("serial") << QStringLiteral("35-77");
        QTest::newRow("name") << QStringLiteral("kolom");
    }

    void rareTextReadsTheIndexes()
    {
        QFETCH(QString, text);
        // Attached before the search runs, so that the statements of that search are recorded.
        StatementCounter counter(FixtureBasics::db());
        QVERIFY(counter.isAttached());
        // The search must have found something, or its plan would say little about how matches are
        // read.
        QVERIFY(!listedIds(text, kPage).isEmpty());
        const QString plans = counter.plans(FixtureBasics::db(), QStringLiteral("LIKE"));
        // An empty plan text holds no SCAN and would pass the check below, so it fails here and
        // prints the statements that did run.
        QVERIFY2(!plans.isEmpty(), qPrintable(counter.statements().join(QLatin1Char('\n'))));
        // No walk over the products, their serials, variants or branch rows.
        static const QRegularExpression scan(QStringLiteral("SCAN (i|sr|iv|ibp|bst)\\b"));
        // SQLite writes SCAN for a walk over a table and SEARCH for a lookup by key or index. The
        // word boundary in the pattern keeps the alias "i" from matching a longer name such as
        // item_barcodes_search. The message shows the end of the plans, 1500 characters at most.
        QVERIFY2(!scan.match(plans).hasMatch(), qPrintable(plans.right(1500)));
    }

    // Every write of a product, serial or variant is in the indexes when its statement ends.
    void writesAreIndexedAtOnce()
    {
        const int id = addProduct(QStringLiteral("Lamp"), QStringLiteral("LM-1"),
                                  {{QStringLiteral("barcode"), QStringLiteral("4411223344")}});
        QVERIFY(id > 0);
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("4112233")), QList<int>{id});
        // Plain SQL that does not pass through DatabaseManager, so the index has to follow by
        // itself. The old barcode must stop matching and the new one start: "8776" lies inside
        // 9988776655.
        QVERIFY(exec(QStringLiteral("UPDATE items SET barcode='9988776655' WHERE id=?"), {id}));
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("4112233")), QList<int>());
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("8776")), QList<int>{id});
        QCOMPARE(listedIds(QStringLiteral("8776"), kPage), QList<int>{id});

        QVERIFY(exec(QStringLiteral("INSERT INTO item_variants (item_id, sku, barcode, size, color) "
                                    "VALUES (?, 'LM-1-WHITE', 'LMW-0042', 'S', 'White')"),
                     {id}));
        // count() returns the first value of the row, which here is the variant's id.
        const int variant = count(QStringLiteral("SELECT id FROM item_variants WHERE sku='LM-1-WHITE'"));
        // The index answers with the variant, while the product search has to lead from it to the
        // product that owns it.
        QCOMPARE(matched("item_variants_search", QStringLiteral("mw-004")), QList<int>{variant});
        QCOMPARE(listedIds(QStringLiteral("mw-004"), kPage), QList<int>{id});
        QVERIFY(exec(QStringLiteral("UPDATE item_variants SET barcode='LMW-0099' WHERE id=?"), {variant}));
        QCOMPARE(listedIds(QStringLiteral("mw-004"), kPage), QList<int>());
        // The word "white" comes from the variant's SKU, which the barcode update left alone, so
        // its absence now is due to the delete.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_variants WHERE id=?"), {variant}));
        QCOMPARE(matched("item_variants_search", QStringLiteral("white")), QList<int>());

        // A write rolled back leaves nothing in the indexes.
        QVERIFY(FixtureBasics::db().transaction());
        QVERIFY(exec(QStringLiteral("UPDATE items SET barcode='1357913579' WHERE id=?"), {id}));
        // Inside the transaction the same connection already finds its own write.
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("5791")), QList<int>{id});
        QVERIFY(FixtureBasics::db().rollback());
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("5791")), QList<int>());
        // The rollback must also bring back the entries of the earlier barcode, which the update
        // had replaced.
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("8776")), QList<int>{id});
        // Checks the delete and leaves the catalogue as the other tests expect it.
        QVERIFY(exec(QStringLiteral("DELETE FROM items WHERE id=?"), {id}));
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("8776")), QList<int>());
    }

    // A file made before these indexes gets them at its next open, holding what it stores.
    void existingFileIsIndexedOnce()
    {
        QSqlDatabase db = FixtureBasics::db();
        // The triggers go first: they stand on the tables of products and variants, so dropping
        // the index would not remove them, and the next write there would fail on the missing
        // table.
        for (const char* index : {"item_barcodes_search", "item_variants_search"}) {
            for (const QString& trigger : TrigramIndex::triggerNames(QLatin1String(index)))
                QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(trigger)));
            QVERIFY(exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(index))));
            QVERIFY(exec(QStringLiteral("DROP TABLE %1_backlog").arg(QLatin1String(index))));
        }
        QVERIFY(!ItemSearchIndex::available(db));
        // Without them the search still lists the same rows, off the catalogue.
        QCOMPARE(listedIds(QStringLiteral("2345678"), kPage), plainSearch(QStringLiteral("2345678"),
                                                                          m_session.biz.mainBranch, kPage));
        // Creates what was dropped and fills it from the stored rows; no product is written
        // between this call and the matches below, so whatever they find comes from the filling.
        QVERIFY(DashboardSearch::ensureIndexes(db));
        QVERIFY(ItemSearchIndex::available(db));
        const int kolom = count(QStringLiteral("SELECT id FROM items WHERE sku='KB-100'"));
        // The cable whose name holds the same digits is not expected, as this index is about
        // barcodes.
        QCOMPARE(matched("item_barcodes_search", QStringLiteral("2345678")), QList<int>{kolom});
        QCOMPARE(matched("item_variants_search", QStringLiteral("red-l")).size(), 1);
        // Made once: a second open finds them whole and writes nothing.
        StatementCounter counter(db);
        // The counter was attached after the first call, so it sees this second one alone.
        QVERIFY(DashboardSearch::ensureIndexes(db));
        QCOMPARE(counter.count(QStringLiteral("rebuild")), 0);
        QCOMPARE(counter.count(QStringLiteral("CREATE")), 0);
    }

private:
    // Opened in initTestCase(); it also gives the tests the branch ids of the test business.
    Session m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstItemSearch)
#include "tst_itemsearch.moc"
