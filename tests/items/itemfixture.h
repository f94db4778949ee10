#pragma once

// Shared set-up of the item catalogue tests: one database per test case (two branches,
// the main one current, an admin signed in); init() empties the catalogue tables and puts
// the branch selection and the user's rights back, so each test starts from the same
// state without opening a new file.

#include "../sync/syncfixture.h"
#include "auth/rolemanager.h"
#include "support/testenvironment.h"

#include <memory>

namespace ItemFixture {

using namespace SyncFixture;

struct Session
{
    std::unique_ptr<TestEnvironment> env;
    Business biz;

    bool open()
    {
        env = std::make_unique<TestEnvironment>();
        biz = SyncFixture::open();
        return biz.secondBranch > 0;
    }

    // Clean catalogue, main branch current, admin, serial tracking on, warehouses off.
    void reset()
    {
        DatabaseManager& db = DatabaseManager::instance();
        while (db.remoteApplying())
            db.endRemoteApply();
        db.setRemoteSyncInProgress(false);
        policy() = TestAccessPolicy();
        BranchContext::instance().setAllBranchesMode(false);
        for (const char* table :
             {"sync_outbox", "item_serials", "stock_movements", "item_models", "brand_models", "item_branches",
              "item_branch_stock", "item_warehouse_stock", "item_variants", "sale_lines", "purchase_lines", "sales", "document_numbers_given", "retired_documents",
              "items", "unit_conversion_options", "categories", "brands", "units", "warranties", "warehouses",
              "sync_deleted_products", "sync_removed_item_branches"}) {
            QSqlQuery q(db.database());
            q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
        exec(QStringLiteral("UPDATE branches SET status='Active', deleted_at=NULL"));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('serial_tracking_enabled','1'), "
                            "('warehouse_enabled','0')"));
        db.setCurrentBranchId(biz.mainBranch);
        BranchContext::instance().refreshBranches();
        BranchContext::instance().setCurrentBranch(biz.mainBranch);
    }
};

// The session's own reset(), then the admin "user-1" signed in to the main branch through
// the role manager, as the pages see the user. A template, so a derived session's reset
// runs.
template <class S>
void resetAsAdmin(S& session)
{
    session.reset();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                               session.biz.mainBranch);
}

using FixtureBasics::outboxCount;

inline QVariantMap outboxPayload(const QString& type, const QString& recordId)
{
    return payloadOf(outboxRow(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type=? "
                                                     "AND record_id=?"),
                                      {type, recordId})
                                   .toString()));
}

inline QVariantMap product(const QString& name, const QString& sku = QString(), double sale = 100)
{
    QVariantMap m{{QStringLiteral("name"), name},
                  {QStringLiteral("sale_price"), sale},
                  {QStringLiteral("purchase_price"), sale * 0.8},
                  {QStringLiteral("wholesale_price"), sale * 0.9},
                  {QStringLiteral("is_active"), 1},
                  {QStringLiteral("item_type"), QStringLiteral("Product")}};
    if (!sku.isEmpty())
        m.insert(QStringLiteral("sku"), sku);
    return m;
}

} // namespace ItemFixture
