// What a drop-down stores is the same in every language: forms of the repair counter and the
// shared due dialog are saved with every entry shown as a foreign word (as the window's
// language pass shows them in Bangla, and harder: words the phrase table does not know yet
// too), and what was stored is the English word, read back into an English form. A file
// written while the shown text was stored (the Bengali for "Cash") is read back as English.

#include "data/duesfixture.h"
#include "support/bengalicombos.h"
#include "support/testmain.h"

#include "app/windowlanguage.h"
#include "pages/registerpagecheck.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/rmawidget.h"
#include "pages/shared/duedialog.h"
#include "ui/combokeys.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <optional>

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

// Finds a child at any depth by its object name and its class; a widget of that name but another
// class counts as missing. The callers use the result without a null check, so the warning tells
// which name was wrong when a run stops there.
template <typename W>
W* namedIn(const QObject* root, const char* name)
{
    W* w = root->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning() << "no widget" << name;
    return w;
}

// The column is written into the SQL text because a placeholder can stand for a value but not for
// a column name; the job id is bound.
QString jobColumn(const QString& jobId, const char* column)
{
    return scalar(QStringLiteral("SELECT %1 FROM jobsheets WHERE job_id=?").arg(QLatin1String(column)), {jobId}).toString();
}

} // namespace

class TstStoredWords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(DuesFixture::setUp()); }
    void cleanupTestCase() { DuesFixture::tearDown(); }
    void init()
    {
        QVERIFY(exec(QStringLiteral("DELETE FROM devices")));
        QVERIFY(DuesFixture::resetDues());
        // rma_supplier_returns holds the rma_id of its case, so it is emptied before rma_records.
        // The RMA test reads its case's id with no WHERE, which works only while its own row is
        // the single one in the table.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM rma_histories"), QStringLiteral("DELETE FROM rma_supplier_returns"),
                                  QStringLiteral("DELETE FROM rma_records")}));
        QVERIFY(DuesFixture::addCustomer(QStringLiteral("CUS00001"), QStringLiteral("Nasrin")));
    }

    // A new job with an advance: its status, priority and payment method are stored in
    // English, and the method's own account is chosen for the advance as in English; with
    // every entry shown as a foreign word, and as the window's own language pass shows them.
    void jobSheetStoresEnglishWords_data()
    {
        QTest::addColumn<bool>("windowPass");
        QTest::newRow("foreign words") << false;
        QTest::newRow("the window's pass") << true;
    }
    void jobSheetStoresEnglishWords()
    {
        QFETCH(bool, windowPass);
        // The account is mapped under the English word. The check of jobAccount below can
        // therefore pass only if the page looks the mapping up by the entry's key and not by the
        // word it shows.
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 0);
        QVERIFY(dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash));
        const QString device = dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS00001")},
                                               {QStringLiteral("category"), QStringLiteral("Mobile")},
                                               {QStringLiteral("brand"), QStringLiteral("Zeta")},
                                               {QStringLiteral("model"), QStringLiteral("Z5 Lite")}});
        JobSheetWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.showFormPage(QString());
        auto* method = namedIn<QComboBox>(&page, "jobPayMethod");
        std::optional<WindowLanguage> language;
        if (windowPass) {
            language.emplace(&page);
            language->setBengali(true);
            language->tree(&page);
            // Both checks guard the test itself: entry 0 has to be Cash as the pass shows it, and
            // that has to differ from the English, or the rest would pass with nothing translated.
            QCOMPARE(method->itemText(0), BengaliCombos::asThePassShowsIt(QStringLiteral("Cash")));
            QVERIFY(method->itemText(0) != QLatin1String("Cash"));
        } else {
            QVERIFY(BengaliCombos::rewriteAll(&page, BengaliCombos::asAForeignWord) > 10);
        }
        auto* customer = namedIn<QComboBox>(&page, "jobCustomer");
        // Customer and device are found by their item data, as the shown texts have been changed.
        // findData gives -1 for an unknown value, and setCurrentIndex(-1) leaves the combo with
        // nothing chosen instead of failing here.
        customer->setCurrentIndex(customer->findData(QStringLiteral("CUS00001")));
        auto* dev = namedIn<QComboBox>(&page, "jobDevice");
        dev->setCurrentIndex(dev->findData(device));
        namedIn<QTextEdit>(&page, "jobProblem")->setPlainText(QStringLiteral("No display"));
        QVERIFY(ComboKeys::select(namedIn<QComboBox>(&page, "jobFormStatus"), QStringLiteral("Waiting Parts")));
        namedIn<QPushButton>(&page, "jobPriority_High")->click();
        // A combo signals a change only when its index really changes. It may already stand at 0,
        // so it is moved to 1 and back; setting 0 alone could pass by without the page choosing
        // the method's account.
        method->setCurrentIndex(1);
        method->setCurrentIndex(0); // "Cash", shown in another language
        QCOMPARE(namedIn<QComboBox>(&page, "jobAccount")->currentData().toInt(), cash);
        namedIn<QDoubleSpinBox>(&page, "jobCost")->setValue(2500);
        namedIn<QDoubleSpinBox>(&page, "jobAdvance")->setValue(500);
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No);
        // The slot is found by its name at run time, so a renamed one still compiles; a call that
        // found no slot shows as an empty job id below.
        QMetaObject::invokeMethod(&page, "onSaveForm");
        const QString id = scalar(QStringLiteral("SELECT job_id FROM jobsheets")).toString();
        QVERIFY2(!id.isEmpty(), qPrintable(dialogs.last().text));
        QCOMPARE(jobColumn(id, "payment_method"), QStringLiteral("Cash"));
        QCOMPARE(jobColumn(id, "status"), QStringLiteral("Waiting Parts"));
        QCOMPARE(jobColumn(id, "priority"), QStringLiteral("High"));
        QCOMPARE(jobColumn(id, "account_id").toInt(), cash);
        // Switched back before the second form is made, so that one is built in English. In the
        // other data row only the first page's entries were rewritten, and there is nothing to
        // undo.
        if (language)
            language->setBengali(false);

        // Read back into an English form.
        JobSheetWidget english;
        english.showFormPage(id);
        QCOMPARE(namedIn<QComboBox>(&english, "jobFormStatus")->currentText(), QStringLiteral("Waiting Parts"));
        QCOMPARE(namedIn<QComboBox>(&english, "jobFormPriority")->currentText(), QStringLiteral("High"));
        QCOMPARE(namedIn<QComboBox>(&english, "jobPayMethod")->currentText(), QStringLiteral("Cash"));
    }

    // The due collected at the counter names its method in English.
    void jobCollectionStoresEnglishMethod()
    {
        const int bkash = DuesFixture::fundedAccount(QStringLiteral("bKash wallet"), 0);
        // payment_method is left out of the insert, so the bKash read at the end comes from the
        // collection. With 2500 estimated and nothing paid, there is a due to collect.
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, status, estimated_cost, advance, "
                                    "paid_amount, problem, job_date, branch_id) VALUES ('J-BN', 'CUS00001', 'Ready', "
                                    "2500, 0, 0, 'Screen', '2026-01-05 11:30:00', ?)"),
                     {DuesFixture::branch()}));
        JobSheetWidget page;
        page.showDetailPage(QStringLiteral("J-BN"));
        Dialogs::ScriptedHandler dialogs;
        // Runs while onCollectDue has its dialog open: the dialog does not exist earlier, so its
        // entries are rewritten in here. The account is picked after the method, so whatever
        // choosing the method does to it, the one picked here is the one collected to.
        dialogs.answerDialog([bkash](QDialog* d) {
            BengaliCombos::rewriteAll(d, BengaliCombos::asAForeignWord);
            auto* method = d->findChild<QComboBox*>(QStringLiteral("collectMethod"));
            ComboKeys::select(method, QStringLiteral("bKash"));
            auto* account = d->findChild<QComboBox*>(QStringLiteral("collectAccount"));
            account->setCurrentIndex(account->findData(bkash));
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        QVERIFY(QMetaObject::invokeMethod(&page, "onCollectDue"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Payment Collected"));
        QCOMPARE(jobColumn(QStringLiteral("J-BN"), "payment_method"), QStringLiteral("bKash"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Job Collection' "
                                       "AND account_id=?"),
                        {bkash})
                     .toInt(),
                 1);
    }

    // An RMA case's reason and both tracks' statuses and the supplier's decision.
    void rmaStoresEnglishWords()
    {
        RmaWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openEntryForNew();
        // The supplier and return pages are made as they are first shown.
        namedIn<QTabWidget>(&page, "rmaFormTabs")->setCurrentIndex(2);
        // Rewriting has to wait for that tab, since combos made later would still show English.
        // The floor of 30 guards against a rewrite that met too few entries.
        QVERIFY(BengaliCombos::rewriteAll(&page, BengaliCombos::asAForeignWord) > 30);
        // The unit of a product here, as a case must name one.
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-BN', 'Phone BN', 'SKU-BN')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) SELECT id, 'SN-BN', "
                                    "'Sold', ? FROM items WHERE item_code='IT-BN'"),
                     {DuesFixture::branch()}));
        namedIn<QLineEdit>(&page, "editOldSerial")->setText(QStringLiteral("SN-BN"));
        QVERIFY(ComboKeys::select(namedIn<QComboBox>(&page, "comboReasonCat"), QStringLiteral("Battery Problem")));
        QVERIFY(ComboKeys::select(namedIn<QComboBox>(&page, "comboCustomerStatus"), QStringLiteral("Under Inspection")));
        QVERIFY(ComboKeys::select(namedIn<QComboBox>(&page, "comboSupplierStatus"), QStringLiteral("Supplier Received")));
        QVERIFY(ComboKeys::select(namedIn<QComboBox>(&page, "comboDecision"), QStringLiteral("Repair")));
        namedIn<QPushButton>(&page, "rmaSave")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("RMA saved."));
        const int id = scalar(QStringLiteral("SELECT id FROM rma_records")).toInt();
        // Four columns are joined into one text and compared at once; in SQL a NULL in any of them
        // makes the whole text NULL, which fails too. Under Inspection appears twice because
        // status carries the customer track's word as well, though only comboCustomerStatus was
        // set to it.
        QCOMPARE(scalar(QStringLiteral("SELECT reason_category || '|' || customer_status || '|' || status || '|' || "
                                       "supplier_status FROM rma_records WHERE id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Battery Problem|Under Inspection|Under Inspection|Supplier Received"));
        QCOMPARE(scalar(QStringLiteral("SELECT supplier_status || '|' || decision FROM rma_supplier_returns WHERE rma_id=?"),
                        {id})
                     .toString(),
                 QStringLiteral("Supplier Received|Repair"));

        // This test opens no tab on the second page, so openEntryForEdit itself has to have the
        // supplier combos made when it returns, or the lookups of comboSupplierStatus and
        // comboDecision find nothing.
        RmaWidget english;
        english.openEntryForEdit(id);
        QCOMPARE(namedIn<QComboBox>(&english, "comboReasonCat")->currentText(), QStringLiteral("Battery Problem"));
        QCOMPARE(namedIn<QComboBox>(&english, "comboCustomerStatus")->currentText(), QStringLiteral("Under Inspection"));
        QCOMPARE(namedIn<QComboBox>(&english, "comboSupplierStatus")->currentText(), QStringLiteral("Supplier Received"));
        QCOMPARE(namedIn<QComboBox>(&english, "comboDecision")->currentText(), QStringLiteral("Repair"));
    }

    // The one due dialog of customers, suppliers and ledgers hands back the English method.
    void dueDialogGivesTheEnglishMethod()
    {
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 1000);
        QVERIFY(dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash));
        QWidget host;
        Dialogs::ScriptedHandler dialogs;
        int chosenAccount = 0;
        dialogs.answerDialog([&chosenAccount](QDialog* d) {
            BengaliCombos::rewriteAll(d, BengaliCombos::asThePassShowsIt);
            auto* method = d->findChild<QComboBox*>(QStringLiteral("dueMethod"));
            // The place of Cash is asked for, as it is not fixed here. The combo is first sent to
            // another entry so that the change is signalled: with Cash at 0 it goes to 1 and back
            // to 0, with Cash at 2 it goes to 0 and then to 2.
            const int at = ComboKeys::indexOf(method, QStringLiteral("Cash"));
            method->setCurrentIndex(at == 0 ? 1 : 0);
            method->setCurrentIndex(at);
            // Takes the data of the last combo that is not the method's, so the account's combo
            // has to be the only other one in the dialog.
            for (QComboBox* box : d->findChildren<QComboBox*>())
                if (box != method)
                    chosenAccount = box->currentData().toInt();
            auto* box = d->findChild<QDialogButtonBox*>();
            box->button(QDialogButtonBox::Ok)->click();
            return d->result();
        });
        DueDialog::Entry entry;
        QVERIFY(DueDialog::run(&host, false, QStringLiteral("Collect due"), QStringLiteral("Nasrin"), 400, &entry));
        QCOMPARE(entry.method, QStringLiteral("Cash"));
        QCOMPARE(chosenAccount, cash);
    }

    // A job written while the shown text was stored holds the Bengali for "Cash": the form
    // reads it as Cash.
    void storedBengaliIsReadAsEnglish()
    {
        // If the pass had no word of its own for Cash, the row below would hold plain English and
        // the test would prove nothing.
        const QString bengaliCash = BengaliCombos::asThePassShowsIt(QStringLiteral("Cash"));
        QVERIFY(bengaliCash != QLatin1String("Cash"));
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, status, estimated_cost, advance, "
                                    "paid_amount, payment_method, problem, job_date, branch_id) VALUES ('J-OLD', "
                                    "'CUS00001', 'Received', 900, 100, 100, ?, 'Battery', '2026-01-05 11:30:00', ?)"),
                     {bengaliCash, DuesFixture::branch()}));
        JobSheetWidget page;
        page.showFormPage(QStringLiteral("J-OLD"));
        QCOMPARE(ComboKeys::key(namedIn<QComboBox>(&page, "jobPayMethod")), QStringLiteral("Cash"));
        QCOMPARE(namedIn<QComboBox>(&page, "jobPayMethod")->currentText(), QStringLiteral("Cash"));
        QCOMPARE(ComboKeys::normalized(bengaliCash, {QStringLiteral("Cash"), QStringLiteral("Card")}),
                 QStringLiteral("Cash"));
    }
};

// The class has Q_OBJECT and lives in a .cpp, so moc's output is included below, after the class;
// without it the meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TstStoredWords)
#include "tst_storedwords.moc"
