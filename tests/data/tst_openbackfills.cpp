// The catalogue back-fills of an open read every product, so they run only when there is
// something for them to do: the unit conversions once per file, the main-branch stock rows
// when products were added since they last ran.

#include "data/databasemanager.h"
#include "schemafixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

namespace {

DatabaseManager& openBackfillsDm()
{
    return DatabaseManager::instance();
}

} // namespace

class TestOpenBackfills : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        m_path = openBackfillsDm().databasePath();
        QVERIFY(!m_path.isEmpty());
    }
    void cleanup()
    {
        openBackfillsDm().close();
        m_env.reset();
    }

    void unitConversionsAreFilledOncePerFile()
    {
        openBackfillsDm().close();
        {
            RawDatabase raw(m_path);
            QVERIFY(raw.isOpen());
            QVERIFY(raw.exec({QStringLiteral("DELETE FROM settings WHERE key='unit_conversion_backfill_v1'"),
                              QStringLiteral("INSERT INTO units (name) VALUES ('Piece-T'), ('Box-T')"),
                              QStringLiteral("INSERT INTO items (item_code, name, sku, unit_id, secondary_unit_id, "
                                             "conversion_rate, unit_conversion_id) SELECT 'UC-1', 'Screws', 'UC-1', "
                                             "(SELECT id FROM units WHERE name='Box-T'), "
                                             "(SELECT id FROM units WHERE name='Piece-T'), 12, 0")}));
        }
        QVERIFY(openBackfillsDm().open());
        QVERIFY(openBackfillsDm().isOpen());
        openBackfillsDm().close();
        {
            RawDatabase raw(m_path);
            QVERIFY(raw.scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE item_code='UC-1'")).toInt() > 0);
            QCOMPARE(raw.scalar(QStringLiteral("SELECT value FROM settings WHERE key='unit_conversion_backfill_v1'"))
                         .toString(),
                     QStringLiteral("1"));
            // A product written behind the program's back after that is not read again at
            // the next open: the item writers keep the conversions themselves.
            QVERIFY(raw.exec({QStringLiteral("INSERT INTO items (item_code, name, sku, unit_id, secondary_unit_id, "
                                             "conversion_rate, unit_conversion_id) SELECT 'UC-2', 'Nails', 'UC-2', "
                                             "(SELECT id FROM units WHERE name='Box-T'), "
                                             "(SELECT id FROM units WHERE name='Piece-T'), 24, 0")}));
        }
        QVERIFY(openBackfillsDm().open());
        openBackfillsDm().close();
        RawDatabase raw(m_path);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE item_code='UC-2'")).toInt(), 0);
    }

    void mainBranchRowsFollowNewProductsOnly()
    {
        const int main = openBackfillsDm().mainBranchId();
        QVERIFY(main > 0);
        openBackfillsDm().close();
        const auto mainRows = [&](RawDatabase& raw, const char* code) {
            return raw.scalar(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock s JOIN items i ON i.id=s.item_id "
                                             "WHERE i.item_code=? AND s.branch_id=?"),
                              {QLatin1String(code), main})
                .toInt();
        };
        {
            RawDatabase raw(m_path);
            QVERIFY(raw.exec({QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('BS-1', 'Cable', 'BS-1')")}));
            QCOMPARE(mainRows(raw, "BS-1"), 0);
        }
        // A product added since the last open gets its main-branch row.
        QVERIFY(openBackfillsDm().open());
        openBackfillsDm().close();
        {
            RawDatabase raw(m_path);
            QCOMPARE(mainRows(raw, "BS-1"), 1);
            QVERIFY(raw.exec({QStringLiteral("DELETE FROM item_branch_stock WHERE item_id=(SELECT id FROM items "
                                             "WHERE item_code='BS-1')")}));
        }
        // No product added: the open does not read the catalogue again.
        QVERIFY(openBackfillsDm().open());
        openBackfillsDm().close();
        {
            RawDatabase raw(m_path);
            QCOMPARE(mainRows(raw, "BS-1"), 0);
            QVERIFY(raw.exec({QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('BS-2', 'Plug', 'BS-2')")}));
        }
        // A new product: the pass runs and every product has its row again.
        QVERIFY(openBackfillsDm().open());
        openBackfillsDm().close();
        RawDatabase raw(m_path);
        QCOMPARE(mainRows(raw, "BS-1"), 1);
        QCOMPARE(mainRows(raw, "BS-2"), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_path;
};

ORVANE_TEST_GUILESS_MAIN(TestOpenBackfills)
#include "tst_openbackfills.moc"
