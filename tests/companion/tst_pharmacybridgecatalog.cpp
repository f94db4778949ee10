// The pharmacy facade's cloud catalogue against the loopback stand-in: a search marks the
// entries this device already imported, an import adds medicines once, and without a
// usable cloud business the service's own words come back.

#include "../pharmacy/catalogueowner.h"
#include "pharmacy/pharmacybridge.h"
#include "pharmacybridgefixture.h"
#include "support/testmain.h"

#include <QSignalSpy>

using namespace PharmacyBridgeFixture;

namespace {

// cid -> have, in the answer's order.
QStringList catalogueMarks(const QVariantMap& answer)
{
    QStringList out;
    // An answer without items reads as an empty list, so a refused search ends in a failed
    // comparison and not in a crash.
    for (const QVariant& v : answer.value(QStringLiteral("items")).toList()) {
        const QVariantMap entry = v.toMap();
        out << entry.value(QStringLiteral("cid")).toString() + QLatin1Char('=')
                   + (entry.value(QStringLiteral("have")).toBool() ? QStringLiteral("have") : QStringLiteral("new"));
    }
    return out;
}

} // namespace

class TstPharmacyBridgeCatalog : public QObject
{
    Q_OBJECT

private slots:
    // Started once for the whole run; if this fails, Qt Test skips the test functions instead of
    // letting each one fail by itself.
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
    }
    void cleanup() { m_env.reset(); }

    void searchMarksImportedEntries()
    {
        CatalogueOwner::signIn(m_standin, CatalogueOwner::entries(3),
                               QStringLiteral("facade%1@example.com").arg(++m_owners));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        QVariantMap r = bridge.catalogSearch(QStringLiteral("Brand"), QString(), QString(), 0, 10);
        QVERIFY2(r.value(QStringLiteral("ok")).toBool(), qPrintable(r.value(QStringLiteral("error")).toString()));
        QCOMPARE(r.value(QStringLiteral("total")).toInt(), 3);
        QCOMPARE(catalogueMarks(r), (QStringList{"C0001=new", "C0002=new", "C0003=new"}));

        r = bridge.catalogImport({QStringLiteral("C0002")});
        QVERIFY2(r.value(QStringLiteral("ok")).toBool(), qPrintable(r.value(QStringLiteral("error")).toString()));
        QCOMPARE(r.value(QStringLiteral("added")).toInt(), 1);
        QCOMPARE(r.value(QStringLiteral("already")).toInt(), 0);
        // Read before the repeated import below, so the one signal belongs to the import that
        // added something.
        QCOMPARE(changed.count(), 1);
        r = bridge.catalogImport({QStringLiteral("C0002")});
        QCOMPARE(r.value(QStringLiteral("already")).toInt(), 1);
        // The sku is CAT- followed by the catalogue id, so a second row under it would show that
        // the repeat had added the medicine again.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE sku='CAT-C0002'")), 1);

        r = bridge.catalogSearch(QStringLiteral("Brand"), QString(), QString(), 0, 10);
        QCOMPARE(catalogueMarks(r), (QStringList{"C0001=new", "C0002=have", "C0003=new"}));
        // An empty choice is a success that adds nothing, not an error.
        r = bridge.catalogImport({});
        QVERIFY(r.value(QStringLiteral("ok")).toBool());
        QCOMPARE(r.value(QStringLiteral("added")).toInt(), 0);
        QVERIFY(r.value(QStringLiteral("failed")).toStringList().isEmpty());
    }

    // The companion's business "B1" is no cloud business: both calls refuse, nothing changes.
    void withoutCloudBusinessRefused()
    {
        PharmacyBridge bridge;
        QSignalSpy changed(&bridge, &PharmacyBridge::changed);
        const QString invalid = QStringLiteral("The active cloud business ID is invalid");
        QCOMPARE(bridge.catalogSearch(QStringLiteral("Brand"), QString(), QString(), 0, 10)
                     .value(QStringLiteral("error"))
                     .toString(),
                 invalid);
        const QVariantMap r = bridge.catalogImport({QStringLiteral("C0001")});
        QCOMPARE(r.value(QStringLiteral("error")).toString(), invalid);
        // Two values in all: a refusal carries the error and one more, not the added, already and
        // failed of an import that ran.
        QCOMPARE(r.size(), 2);
        QCOMPARE(changed.count(), 0);
    }

private:
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
    int m_owners = 0;
};

ORVANE_TEST_MAIN(TstPharmacyBridgeCatalog)
#include "tst_pharmacybridgecatalog.moc"
