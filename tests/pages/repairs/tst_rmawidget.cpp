#include "data/duesfixture.h"
#include "support/testmain.h"

#include "pages/registerpagecheck.h"
#include "pages/repairs/rmawidget.h"
#include "ui/scripteddialogs.h"

#include <QDialog>
#include <QLabel>
#include <QTabWidget>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

int addCase(const QString& rmaNo, int branchId = 0)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, customer, customer_phone, item_name, "
                             "customer_status, reason_category, reason, supplier_name, branch_id) VALUES "
                             "(?,'SN1','Karim','017','Phone','Under Inspection','DOA','',NULL,?)"));
    q.addBindValue(rmaNo);
    q.addBindValue(branchId > 0 ? branchId : DuesFixture::branch());
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

QStringList labelTexts(QDialog* d, const QString& name)
{
    QStringList out;
    for (QLabel* l : d->findChildren<QLabel*>(name))
        out << l->text();
    return out;
}

} // namespace

class TstRmaWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM rma_histories"),
                                  QStringLiteral("DELETE FROM rma_supplier_returns"),
                                  QStringLiteral("DELETE FROM rma_records")}));
    }

    void threeTabs()
    {
        RmaWidget page;
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("rmaTabs"));
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("  RMA List  "));
        QCOMPARE(tabs->tabText(1), QStringLiteral("  RMA Dashboard  "));
        QCOMPARE(tabs->tabText(2), QStringLiteral("  New / Edit RMA  "));
    }

    void badges_data()
    {
        QTest::addColumn<bool>("supplierTrack");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fg");
        QTest::newRow("customer replaced") << false << "Replaced" << "Replaced" << "#15803d";
        QTest::newRow("customer inspection") << false << "Under Inspection" << "Under Inspection" << "#ea580c";
        QTest::newRow("customer rejected") << false << "Rejected" << "Rejected" << "#dc2626";
        QTest::newRow("customer approved") << false << "Approved" << "Approved" << "#1d4ed8";
        QTest::newRow("customer credit note") << false << "Credit Note" << "Credit Note" << "#475569";
        QTest::newRow("customer empty") << false << "" << "—" << "#475569";
        QTest::newRow("supplier returned") << true << "Returned to Us" << "Returned to Us" << "#15803d";
        QTest::newRow("supplier inspection") << true << "Under Inspection" << "Under Inspection" << "#ea580c";
        QTest::newRow("supplier credit note") << true << "Credit Note" << "Credit Note" << "#1d4ed8";
        QTest::newRow("supplier not sent") << true << "Not Sent" << "Not Sent" << "#475569";
        QTest::newRow("supplier lower case") << true << "completed" << "completed" << "#475569";
    }

    void badges()
    {
        QFETCH(bool, supplierTrack);
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(QString, fg);
        std::unique_ptr<QWidget> badge(supplierTrack ? RmaWidget::supplierStatusBadge(status)
                                                     : RmaWidget::customerStatusBadge(status));
        auto* label = badge->findChild<QLabel*>(QStringLiteral("rmaBadge"));
        QCOMPARE(label->text(), text);
        QVERIFY2(label->styleSheet().contains(QStringLiteral("color:") + fg), qPrintable(label->styleSheet()));
    }

    void detailsDialog()
    {
        const int id = addCase(QStringLiteral("RMA-000001"));
        const int bare = addCase(QString());
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, supplier_name, supplier_status, branch_id) "
                                    "VALUES (?, 'Acme', 'Credit Note', ?)"),
                     {id, DuesFixture::branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_histories (rma_id, status, description, created_at) VALUES "
                                    "(?, 'Created', 'RMA created', '2024-05-01 14:03:59')"),
                     {id}));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList values;
        QStringList timeline;
        QString title;
        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            values = labelTexts(d, QStringLiteral("rmaDetailsValue"));
            timeline = labelTexts(d, QStringLiteral("rmaTimelineEntry"));
            return int(QDialog::Rejected);
        });
        page.showRmaDetails(id);
        QCOMPARE(title, QStringLiteral("RMA-000001"));
        QCOMPARE(values.size(), 15);
        QCOMPARE(values.at(0), QStringLiteral("Karim  017"));
        QCOMPARE(values.at(5), QStringLiteral("Acme"));
        QCOMPARE(values.at(8), QStringLiteral("Credit Note"));
        QCOMPARE(values.at(10), QStringLiteral(" / ")); // both dates empty: the separator alone
        QCOMPARE(values.at(13), QStringLiteral("Under Inspection"));
        QCOMPARE(values.at(14), QStringLiteral("DOA — "));
        QCOMPARE(timeline, QStringList{QStringLiteral("2024-05-01 14:03  ·  Created — RMA created")});

        dialogs.answerDialog([&](QDialog* d) {
            title = d->windowTitle();
            timeline = labelTexts(d, QStringLiteral("rmaTimelineEntry"));
            return int(QDialog::Rejected);
        });
        page.showRmaDetails(bare);
        QCOMPARE(title, QStringLiteral("RMA #%1").arg(bare));
        QCOMPARE(timeline, QStringList{QStringLiteral("No timeline yet.")});

        // A case of another branch is not shown from this one.
        page.showRmaDetails(addCase(QStringLiteral("RMA-000003"), DuesFixture::world().otherBranch));
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA not found."));
    }

    void deletion()
    {
        const int id = addCase(QStringLiteral("RMA-000001"));
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        page.deleteRma(id);
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Branch required"));

        dialogs.clear();
        dialogs.answerButton(QMessageBox::No);
        page.deleteRma(id);
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete this RMA record?\nThis cannot be undone."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 1);

        dialogs.answerButton(QMessageBox::Yes);
        page.deleteRma(id);
        QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA deleted."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 0);

        // A case of another branch stays, and the user is told.
        const int other = addCase(QStringLiteral("RMA-000002"), DuesFixture::world().otherBranch);
        dialogs.answerButton(QMessageBox::Yes);
        page.deleteRma(other);
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QVERIFY(dialogs.last().text.startsWith(QStringLiteral("Delete failed.")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 1);
    }
};

ORVANE_TEST_MAIN(TstRmaWidget)
#include "tst_rmawidget.moc"
