// The products a branch can send: read with that branch's stock and prices, whether or not
// the selected branch carries them, and only for a branch the user may work in.

#include "stockfixture.h"
#include "support/testmain.h"

#include "data/stock/transferitems.h"

using namespace StockFixture;

class TstTransferItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void offeredFromTheSource()
    {
        const int a = m_session.biz.mainBranch, b = m_session.biz.secondBranch;
        const int cable = newItem(QStringLiteral("Cable"), 8);
        const int plug = newItem(QStringLiteral("Plug"), 3);
        const int fuse = newItem(QStringLiteral("Fuse"), 2);
        const int phone = newItem(QStringLiteral("Phone"), 90, true);
        const int repair = newItem(QStringLiteral("Repair"), 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET item_type='Service' WHERE id=?"), {repair}));
        // Only the source branch holds them; Cable has a price of its own there.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_branches")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price) VALUES (?, ?, 9.5)"),
                     {cable, b}));
        for (const auto& [item, qty] : QList<QPair<int, double>>{
                 {cable, 5}, {plug, 0.0002}, {fuse, 0.0001}, {phone, 4}, {repair, 3}})
            QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                        "VALUES (?,?,?)"),
                         {item, b, qty}));

        const auto names = [](const QList<QVariantMap>& rows) {
            QStringList out;
            for (const QVariantMap& r : rows)
                out << r.value(QStringLiteral("name")).toString();
            return out;
        };
        const QList<QVariantMap> rows = TransferItems::sourcePage(b, QString(), 40);
        QCOMPARE(names(rows), (QStringList{QStringLiteral("Cable"), QStringLiteral("Plug")}));
        QCOMPARE(rows.first().value(QStringLiteral("stock")).toDouble(), 5.0);
        QCOMPARE(rows.first().value(QStringLiteral("purchase_price")).toDouble(), 9.5);
        QCOMPARE(rows.last().value(QStringLiteral("purchase_price")).toDouble(), 3.0);
        QCOMPARE(names(TransferItems::sourcePage(b, QStringLiteral("plu"), 40)), QStringList{QStringLiteral("Plug")});
        QCOMPARE(TransferItems::sourcePage(b, QString(), 1).size(), 1);
        QVERIFY(TransferItems::sourcePage(a, QString(), 40).isEmpty());
        QVERIFY(TransferItems::sourcePage(0, QString(), 40).isEmpty());

        // A user of the main branch alone reads nothing of the other branch.
        policy().adminLike = false;
        policy().roleBranch = a;
        QVERIFY(TransferItems::sourcePage(b, QString(), 40).isEmpty());
    }

private:
    StockSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstTransferItems)
#include "tst_transferitems.moc"
