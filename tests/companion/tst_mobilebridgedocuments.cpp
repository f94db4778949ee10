// Purchase documents through the companion facade: opened by their id from the document
// store only, for a purchase the user may see, and changed behind the purchase right.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companion/mobilebridge_p.h"
#include "companionfixture.h"
#include "data/purchases/purchasedocuments.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace CompanionFixture;

namespace {

// A small PDF to attach, in `dir`; empty when it cannot be written.
QString writeInvoice(const QTemporaryDir& dir)
{
    // The content only starts like a PDF, which is enough to be attached here. The file object
    // closes on return, so the bytes are on disk before the caller uses the path.
    const QString file = dir.filePath(QStringLiteral("invoice.pdf"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write("%PDF-1.4 test") < 0)
        return QString();
    return file;
}

} // namespace

// The tests move between branches 2 and 3 to show what each may list, open and remove. Opening
// goes through a replaced opener that records the URL, so no viewer is started and a refused call
// can be seen to have opened nothing.
class TstMobileBridgeDocuments : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // One purchase in the session's branch and one outside it, so every rule can be tried from
        // both sides.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, total, branch_id) VALUES ('P-3',10,3)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, total, branch_id) VALUES ('P-2',10,2)")));
        m_opened.clear();
        // The recorder returns true to report that the document was opened. It keeps a pointer to
        // this test object, so cleanup() has to take it out again.
        MobileDocuments::setOpener([this](const QUrl& url) {
            m_opened.append(url);
            return true;
        });
    }
    void cleanup()
    {
        MobileDocuments::setOpener({});
        m_env.reset();
    }

    void storedDocumentsOpenByIdOnly()
    {
        QTemporaryDir source;
        const QString file = writeInvoice(source);
        QVERIFY(!file.isEmpty());

        MobileBridge bridge;
        QVERIFY2(bridge.addPurchaseDocument(QStringLiteral("P-3"), file), qPrintable(bridge.lastError()));
        // P-2 exists but belongs to branch 2. From branch 3 it gets the same answer as the unknown
        // purchase further down, so the message does not reveal that it exists.
        QVERIFY(!bridge.addPurchaseDocument(QStringLiteral("P-2"), file));
        QCOMPARE(bridge.lastError(), QStringLiteral("Save the purchase first."));
        // The document for P-2 can be attached only from its own branch, so the test goes there
        // and comes back to 3.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY2(bridge.addPurchaseDocument(QStringLiteral("P-2"), file), qPrintable(bridge.lastError()));
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        const QVariantList docs = bridge.purchaseDocuments(QStringLiteral("P-3"));
        QCOMPARE(docs.size(), 1);
        const QVariantMap doc = docs.first().toMap();
        const int ownId = doc.value(QStringLiteral("id")).toInt();
        // From branch 3 the bridge does not list this document, so its id is read straight from
        // the table. The check above 0 makes sure that a real id is refused later.
        const int otherId = scalar(QStringLiteral("SELECT id FROM purchase_documents WHERE purchase_id='P-2'")).toInt();
        QVERIFY(otherId > 0);

        QVERIFY2(bridge.openPurchaseDocument(ownId), qPrintable(bridge.lastError()));
        QCOMPARE(m_opened.size(), 1);
        // The opened file must lie in the document store and not be the one picked by the user.
        // The canonical path is used because a temporary folder may be reached through a link, and
        // the prefixes would then differ.
        QVERIFY(m_opened.first().toLocalFile().startsWith(
            QFileInfo(PurchaseDocuments::purchaseDocumentsDir(QString())).canonicalFilePath()));
        QVERIFY(m_opened.first().toLocalFile() != file);

        // Another branch's purchase, an unknown id and a copy gone from the device.
        for (int id : {otherId, 999}) {
            QVERIFY(!bridge.openPurchaseDocument(id));
            QCOMPARE(bridge.lastError(), QStringLiteral("Document file is not available on this device."));
        }
        // Only the file is deleted and the row stays, as on a device that knows the document but
        // has no copy.
        QVERIFY(QFile::remove(doc.value(QStringLiteral("path")).toString()));
        QVERIFY(!bridge.openPurchaseDocument(ownId));
        QCOMPARE(bridge.lastError(), QStringLiteral("Document file is not available on this device."));
        // The count is still 1, so none of the three refused calls reached the opener.
        QCOMPARE(m_opened.size(), 1);

        QVERIFY(!bridge.addPurchaseDocument(QStringLiteral("NOPE"), file));
        QCOMPARE(bridge.lastError(), QStringLiteral("Save the purchase first."));

        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("purchase.edit")));
        QVERIFY(!bridge.removePurchaseDocument(ownId));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit purchases."));
        QVERIFY(!bridge.addPurchaseDocument(QStringLiteral("P-3"), file));
        // The viewer may still list the documents without the edit right. The single entry also
        // shows that both refused calls changed nothing.
        QCOMPARE(bridge.purchaseDocuments(QStringLiteral("P-3")).size(), 1);

        // The owner removes it in its branch; All Branches only reads.
        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, kCompanionBusiness);
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        // The stored copy is already gone at this point, and that must not keep the row from being
        // removed.
        QVERIFY2(bridge.removePurchaseDocument(ownId), qPrintable(bridge.lastError()));
        QVERIFY(bridge.purchaseDocuments(QStringLiteral("P-3")).isEmpty());
    }

    // One branch neither lists nor removes another branch's documents, stored copy included.
    void anotherBranchsDocumentsAreNotThere()
    {
        QTemporaryDir source;
        const QString file = writeInvoice(source);
        QVERIFY(!file.isEmpty());
        MobileBridge bridge;
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY2(bridge.addPurchaseDocument(QStringLiteral("P-2"), file), qPrintable(bridge.lastError()));
        // The id and path are taken while branch 2 is current, because the list is empty once the
        // session moves to branch 3.
        const QVariantMap doc = bridge.purchaseDocuments(QStringLiteral("P-2")).first().toMap();
        const int id = doc.value(QStringLiteral("id")).toInt();
        const QString copy = doc.value(QStringLiteral("path")).toString();
        QVERIFY(QFileInfo(copy).isFile());

        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        QVERIFY(bridge.purchaseDocuments(QStringLiteral("P-2")).isEmpty());
        // The store's own count follows the current branch too, so the rule does not depend on
        // going through the bridge.
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(QStringLiteral("P-2")), 0);
        QVERIFY(!bridge.removePurchaseDocument(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("Document not found."));
        // The refusal must come before anything is deleted: the file is still there, and so is the
        // row checked next.
        QVERIFY(QFileInfo(copy).isFile());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_documents WHERE id=?"), {id}), 1);

        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY2(bridge.removePurchaseDocument(id), qPrintable(bridge.lastError()));
        // Removing the document in its own branch deletes the stored copy together with the row.
        QVERIFY(!QFileInfo(copy).exists());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // URLs passed to the opener in the current test; init() empties the list.
    QList<QUrl> m_opened;
};

ORVANE_TEST_MAIN(TstMobileBridgeDocuments)
#include "tst_mobilebridgedocuments.moc"
