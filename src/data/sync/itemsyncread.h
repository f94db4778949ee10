#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

struct sqlite3;

namespace PostingReads {
class KeptStatement;
}

// The product record the outbox sends, read through three statements: the catalogue row
// with its masters' names (as getItem gives it in the whole-business view), the branches
// the product is assigned to with their prices, and its serials in stock in one branch.
// The main connection reads it through its kept statements; a connection of another
// thread (the upload's reader) through statements of its own, so that both build the very
// same record. The variants a module adds are not read here: they are the main
// connection's to add (DatabaseManager::queueItemRecordRead).
namespace ItemSyncRead {

const QString& itemSql();
const QString& assignmentsSql();
const QString& serialsInStockSql();

// The catalogue row of `id` read through `item` (itemSql()); empty when there is none.
QVariantMap itemRow(PostingReads::KeptStatement& item, int id);
QVariantList assignments(PostingReads::KeptStatement& statement, int itemId);
// The serials in stock of the item in `branchId`, in id order; none when the item is not
// assigned to that branch. `branchId` 0: none read (the view may not list them).
QVariantList serialsInStock(PostingReads::KeptStatement& serials, int itemId, int branchId);
// The record as it is sent, from the three parts.
QVariantMap assemble(QVariantMap item, QVariantList assignments, const QVariantList& serials, int itemId);

// The statements prepared on one connection, for a thread that is not the main one.
class Statements
{
public:
    explicit Statements(sqlite3* connection);
    ~Statements();
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    bool isPrepared() const;
    // The record of `id`, serials of `serialBranch`; empty when there is no such product.
    QVariantMap payload(int id, int serialBranch);
    // Whether the product has a row of `branchId` in item_branches.
    bool assigned(int id, int branchId);

private:
    std::unique_ptr<PostingReads::KeptStatement> m_item;
    std::unique_ptr<PostingReads::KeptStatement> m_assignments;
    std::unique_ptr<PostingReads::KeptStatement> m_serials;
    std::unique_ptr<PostingReads::KeptStatement> m_assigned;
};

} // namespace ItemSyncRead
