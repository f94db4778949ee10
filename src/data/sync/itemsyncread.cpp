#include "data/sync/itemsyncread.h"

#include "data/postingreads.h"

#include <QStringList>

// The catalogue row's own statement and reading live with the item reads
// (catalogue/databasemanager_itemreads.cpp), beside the column lists they share.

namespace ItemSyncRead {

const QString& assignmentsSql()
{
    static const QString sql = QStringLiteral(
        "SELECT b.branch_uuid, b.code, ib.purchase_price, ib.sale_price, ib.wholesale_price FROM item_branches ib "
        "JOIN branches b ON b.id=ib.branch_id WHERE ib.item_id=?");
    return sql;
}

const QString& serialsInStockSql()
{
    // One row a serial, in id order, read straight off the covering index: the item that is
    // not assigned to the branch lists none (the check is made once, not a row). Reading the
    // rows is cheaper than joining them into one text in SQLite and splitting it here.
    static const QString sql = QStringLiteral(
        "SELECT serial_no FROM item_serials WHERE item_id=? AND branch_id=? AND status='In Stock' "
        "AND EXISTS(SELECT 1 FROM item_branches WHERE item_id=? AND branch_id=?) ORDER BY id");
    return sql;
}

QVariantList assignments(PostingReads::KeptStatement& q, int itemId)
{
    QVariantList entries;
    q.addBindValue(itemId);
    if (q.exec()) {
        while (q.next()) {
            entries << QVariantMap{{QStringLiteral("branch_uuid"), q.value(0)},
                                   {QStringLiteral("branch_code"), q.value(1)},
                                   {QStringLiteral("purchase_price"), q.value(2)},
                                   {QStringLiteral("sale_price"), q.value(3)},
                                   {QStringLiteral("wholesale_price"), q.value(4)}};
        }
    }
    q.finish();
    return entries;
}

QVariantList serialsInStock(PostingReads::KeptStatement& q, int itemId, int branchId)
{
    QVariantList serials;
    if (itemId <= 0 || branchId <= 0)
        return serials;
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    if (q.exec()) {
        while (q.next())
            serials.append(q.value(0));
    }
    q.finish();
    return serials;
}

QVariantMap assemble(QVariantMap item, QVariantList assignments, const QVariantList& serials, int itemId)
{
    if (item.isEmpty())
        return item;
    item.insert(QStringLiteral("branch_assignments"), std::move(assignments));
    item.insert(QStringLiteral("serials"), serials);
    item.insert(QStringLiteral("item_id"), itemId);
    if (item.value(QStringLiteral("track_serial")).toInt() != 0)
        item.insert(QStringLiteral("opening_qty"), serials.size());
    return item;
}

Statements::Statements(sqlite3* connection)
    : m_item(std::make_unique<PostingReads::KeptStatement>(connection, itemSql()))
    , m_assignments(std::make_unique<PostingReads::KeptStatement>(connection, assignmentsSql()))
    , m_serials(std::make_unique<PostingReads::KeptStatement>(connection, serialsInStockSql()))
    , m_assigned(std::make_unique<PostingReads::KeptStatement>(
          connection, QStringLiteral("SELECT 1 FROM item_branches WHERE item_id=? AND branch_id=? LIMIT 1")))
{
}

Statements::~Statements() = default;

bool Statements::isPrepared() const
{
    return m_item->isPrepared() && m_assignments->isPrepared() && m_serials->isPrepared() && m_assigned->isPrepared();
}

QVariantMap Statements::payload(int id, int serialBranch)
{
    if (id <= 0)
        return {};
    QVariantMap item = itemRow(*m_item, id);
    if (item.isEmpty())
        return item;
    return assemble(std::move(item), assignments(*m_assignments, id), serialsInStock(*m_serials, id, serialBranch),
                    id);
}

bool Statements::assigned(int id, int branchId)
{
    m_assigned->addBindValue(id);
    m_assigned->addBindValue(branchId);
    const bool found = m_assigned->exec() && m_assigned->next();
    m_assigned->finish();
    return found;
}

} // namespace ItemSyncRead
