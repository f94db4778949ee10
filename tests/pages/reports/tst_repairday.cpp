// A phone shop's repair counter over one day, through its screens: a customer's own phone
// taken in with an advance, taken through every status and its due collected, its
// documents read; a serial-tracked phone bought three at a time, one sold on an invoice with
// its warranty, brought back, replaced from stock, the faulty unit sent to the supplier and
// received back repaired, the case edited at each step. At the end the stock, each serial,
// the warranty, the RMA list and dashboard, the product's transactions, the money and the
// repair reports agree with the sums worked out by hand.

#include "../../data/purchasefixture.h"
#include "reportsfixture.h"
#include "support/testmain.h"

#include "data/repairs/repairjobs.h"
#include "data/repairs/warrantylist.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/rmawidget.h"
#include "printing/jobprint.h"
#include "sync/extrassync.h"
#include "ui/combokeys.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

using namespace ReportsFixture;

namespace {

// Drives the job sheet and RMA screens by finding their widgets by object name, with a scripted
// handler answering the dialogs, then reads the outcome back by SQL, through the data layer and
// off other widgets. The day is one long test whose blocks feed each other: the ids of the item,
// job, sale and RMA case are kept in locals, and each block starts from the stock and serial
// states the one before left. The cash account is shared by the advance and the collection, so its
// closing balance checks both. The blocks cannot be reordered without working out the expected
// figures again.
constexpr char kImei[] = "356789012345678";

// Searches all levels below root for a child of class W, or derived from it, with that object
// name. When none is found the result is null, and the warning tells which name a failing run was
// looking for.
template <typename W>
W* part(const QObject* root, const char* name)
{
    W* w = root->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning() << "no widget" << name;
    return w;
}

// Puts every serial of an item in one string, such as "011:RMA 029:Sold 037:In Stock", so a single
// comparison also catches a change to a serial the step should have left alone. The sort keeps the
// text stable. A query that fails gives the same empty string as an item without serials.
QString serialStates(int itemId)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT serial_no, status FROM item_serials WHERE item_id=? ORDER BY serial_no"));
    q.addBindValue(itemId);
    QStringList out;
    if (q.exec())
        while (q.next())
            out << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
    return out.join(QLatin1Char(' '));
}

// Saves the entry on show and checks the box that follows: the expected text is "RMA saved." for a
// new case and "RMA updated." for an edit. A QCOMPARE that fails here returns from this helper
// only; the test is marked failed but goes on with its next line.
void saveRma(RmaWidget& page, Dialogs::ScriptedHandler& dialogs, const QString& expected)
{
    part<QPushButton>(&page, "rmaSave")->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Success"));
    QCOMPARE(dialogs.last().text, expected);
}

} // namespace

class TstRepairDay : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        // The RMA tables' sync marks are in place, as in a shop that has synced.
        QVERIFY(ExtrasSync::queueLocalChanges(QString()) >= 0);
    }
    // The final checks expect exactly one RMA case, one warranty in the list and dashboard counts
    // of 1, so rows left in these tables would break them. The histories, which refer to a case by
    // rma_id, are deleted before the cases.
    void init()
    {
        resetAsAdmin(m_session);
        for (const char* table : {"rma_histories", "rma_supplier_returns", "rma_records", "rma_stock_moves",
                                  "rma_stock_movements", "warranties", "suppliers"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    // Lets go of the session's environment once the last test is done, rather than when the test
    // object is destroyed.
    void cleanupTestCase() { m_session.env.reset(); }

    void aRepairCounterDay()
    {
        const int branch = dm().currentBranchId();
        // Taken once, so that the purchase, the sale, the expected warranty end and the report
        // period all stand on the same day.
        const QDate today = QDate::currentDate();
        // Answers are queued before the action that raises the dialog; last() afterwards gives the
        // latest request, which is how the messages are checked.
        Dialogs::ScriptedHandler dialogs;

        // ---- The shop: a technician, a supplier, two customers, a phone with a warranty.
        QVERIFY(exec(QStringLiteral("INSERT INTO warranties (name, duration, duration_type) VALUES ('1 Year', 1, 'Year')")));
        const int warranty = scalar(QStringLiteral("SELECT id FROM warranties WHERE name='1 Year'")).toInt();
        const int phone = newItem(QStringLiteral("Zeta Z5"), 15000, true);
        QVERIFY(phone > 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET warranty_id=? WHERE id=?"), {warranty, phone}));
        // The purchase names its supplier as Acme too, and the RMA lookup has to come back with
        // that name from the serial alone.
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-0001','Acme','018')")));
        // Two customers keep the two stories apart: Nasrin owns the phone under repair, Karim buys
        // the one from stock.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-NAS','Nasrin','0171'), "
                                    "('C-KAR','Karim','0172')")));
        QVERIFY(!dm().addTechnician({{QStringLiteral("employee_id"), QStringLiteral("T-1")},
                                     {QStringLiteral("name"), QStringLiteral("Jamal Uddin")}})
                     .isEmpty());
        const int cash = SaleFixture::account(QStringLiteral("Cash"), branch);
        // With this mapping the job sheet form can offer the cash account by itself, which is
        // checked before the job is saved.
        QVERIFY(dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash));

        // ---- Three phones bought on credit.
        QVariantMap purchase = PurchaseFixture::purchaseHeader(45000);
        // The header's 45000 is the line's 3 phones at 15000 each.
        purchase.insert(QStringLiteral("supplier_name"), QStringLiteral("Acme"));
        purchase.insert(QStringLiteral("purchase_date"), today.toString(QStringLiteral("yyyy-MM-dd")));
        QString err;
        // A quantity of 3 comes with three serials, one for each unit; the later steps follow them
        // one by one.
        QVERIFY2(!dm().createPurchase(purchase,
                                      {PurchaseFixture::purchaseLine(phone, 3, 15000,
                                                                     {QStringLiteral("011"), QStringLiteral("029"),
                                                                      QStringLiteral("037")})},
                                      &err)
                      .isEmpty(),
                 qPrintable(err));
        // The stock from here on: 3 bought, 2 after the sale, 1 after the replacement, and 2 again
        // once the faulty phone is back repaired.
        QCOMPARE(stockOf(phone), 3.0);

        // ---- A customer's own phone taken in with an advance of 500.
        const QString device = dm().addDevice({{QStringLiteral("customer_id"), QStringLiteral("C-NAS")},
                                               {QStringLiteral("category"), QStringLiteral("Mobile")},
                                               {QStringLiteral("brand"), QStringLiteral("Zeta")},
                                               {QStringLiteral("model"), QStringLiteral("Z5 Lite")},
                                               {QStringLiteral("imei"), QLatin1String(kImei)}});
        QVERIFY(!device.isEmpty());
        JobSheetWidget jobs;
        jobs.showFormPage(QString());
        auto* customer = part<QComboBox>(&jobs, "jobCustomer");
        customer->setCurrentIndex(customer->findData(QStringLiteral("C-NAS")));
        auto* deviceBox = part<QComboBox>(&jobs, "jobDevice");
        // findData gives -1 for an id that is not listed, which clears the selection, so the text
        // compared next also proves that the device was offered.
        deviceBox->setCurrentIndex(deviceBox->findData(device));
        QCOMPARE(deviceBox->currentText(), QStringLiteral("Zeta Z5 Lite  ·  IMEI %1").arg(QLatin1String(kImei)));
        auto* tech = part<QComboBox>(&jobs, "jobTechnician");
        tech->setCurrentIndex(tech->findData(QStringLiteral("T-1")));
        QCOMPARE(tech->currentText(), QStringLiteral("Jamal Uddin"));
        part<QTextEdit>(&jobs, "jobProblem")->setPlainText(QStringLiteral("No display"));
        // 2500 less the advance of 500 leaves the 2000 collected later.
        part<QDoubleSpinBox>(&jobs, "jobCost")->setValue(2500);
        part<QDoubleSpinBox>(&jobs, "jobAdvance")->setValue(500);
        // Nothing here picks an account: the form must already stand on the one mapped to Cash.
        QCOMPARE(part<QComboBox>(&jobs, "jobAccount")->currentData().toInt(), cash);
        // Saving asks twice, and the answers are used in the order they are queued: Ok to the
        // first box, No to the question about printing.
        dialogs.answerButton(QMessageBox::Ok);
        dialogs.answerButton(QMessageBox::No); // no print now
        // The slot is called by name through the meta-object, so it need not be public. Its
        // success is judged by the row that follows: with no job sheet stored, the last dialog's
        // text becomes the failure message.
        QMetaObject::invokeMethod(&jobs, "onSaveForm");
        // There is no WHERE because this is the only job sheet in the test.
        const QString jobId = scalar(QStringLiteral("SELECT job_id FROM jobsheets")).toString();
        QVERIFY2(!jobId.isEmpty(), qPrintable(dialogs.last().text));

        // Through every status to delivered; then the due of 2000 is collected in cash.
        for (const QString& status : JobSheetWidget::statusList()) {
            // Each status is written and read back in the order of the widget's own list, so a
            // status added there is covered without a change here.
            QVERIFY2(RepairJobs::updateJobStatus(jobId, status), qPrintable(dm().lastError()));
            QCOMPARE(scalar(QStringLiteral("SELECT status FROM jobsheets WHERE job_id=?"), {jobId}).toString(), status);
        }
        // The detail page has to be showing the job before its due can be collected, since
        // onCollectDue is given no id.
        jobs.showDetailPage(jobId);
        QCOMPARE(part<QLabel>(&jobs, "dDevice")->text(), QStringLiteral("Zeta Z5 Lite  ·  IMEI %1").arg(QLatin1String(kImei)));
        // This runs when the collect dialog opens, so it must be queued before onCollectDue is
        // invoked. It works the dialog's real controls and returns the result its button set,
        // instead of forcing an acceptance.
        dialogs.answerDialog([cash](QDialog* d) {
            auto* account = d->findChild<QComboBox*>(QStringLiteral("collectAccount"));
            account->setCurrentIndex(account->findData(cash));
            d->findChild<QPushButton*>(QStringLiteral("collectButton"))->click();
            return d->result();
        });
        QVERIFY(QMetaObject::invokeMethod(&jobs, "onCollectDue"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("৳ 2000.00 collected via Cash.\nThe transaction has been recorded in Accounts."));
        // The advance of 500 and the 2000 just collected make the full 2500.
        QCOMPARE(scalar(QStringLiteral("SELECT paid_amount FROM jobsheets WHERE job_id=?"), {jobId}).toDouble(), 2500.0);

        // Its documents: the IMEI and the time it was taken in.
        const QVariantMap job = dm().getJob(jobId);
        const JobPrint::Info info = JobPrint::makeInfo(job, {});
        QCOMPARE(info.serial, QLatin1String(kImei));
        QCOMPARE(info.product, QStringLiteral("Zeta Z5 Lite"));
        QCOMPARE(info.technician, QStringLiteral("Jamal Uddin"));
        const QDateTime takenIn = JobPrint::parseDateTime(job.value(QStringLiteral("job_date")).toString());
        QVERIFY(takenIn.isValid());
        QCOMPARE(takenIn.date(), today);
        // An hour's margin allows for a slow run but not for a time kept in another zone: six
        // hours off would be 21600 seconds.
        QVERIFY(qAbs(takenIn.secsTo(QDateTime::currentDateTime())) < 3600);
        // The expected text uses the C locale, so the machine's language does not matter: 14:05
        // reads "02:05 PM".
        QCOMPARE(info.time, QLocale::c().toString(takenIn, QStringLiteral("hh:mm AP")));
        QCOMPARE(info.date, QLocale::c().toString(today, QStringLiteral("dd MMM yyyy")));
        QCOMPARE(JobPrint::payState(info), QStringLiteral("PAID IN FULL"));
        // A default Shop is enough, as only the IMEI and the time are looked for in the page.
        const QString a4 = JobPrint::a4Html(info, JobPrint::Shop(), 1.0);
        QVERIFY(a4.contains(QLatin1String(kImei)));
        QVERIFY(a4.contains(info.time));

        // ---- 011 sold to Karim on an invoice with its warranty, left due.
        QVariantMap sale = SaleFixture::header(20000, QStringLiteral("C-KAR"));
        // Digits and colons are not format letters, so the time comes out as written: ten o'clock
        // on today's date.
        sale.insert(QStringLiteral("sale_date"), today.toString(QStringLiteral("yyyy-MM-dd 10:00:00")));
        // Nothing is paid on this sale, so the cash account ends the day with the repair money
        // only.
        sale.insert(QStringLiteral("paid"), 0);
        sale.insert(QStringLiteral("payment_method"), QStringLiteral("Due"));
        QVariantMap soldLine = SaleFixture::line(phone, 1, 20000, QStringLiteral("011"));
        soldLine.insert(QStringLiteral("warranty_id"), warranty);
        const QString saleId = dm().createSale(sale, {soldLine}, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        const QString warrantyEnd =
            scalar(QStringLiteral("SELECT warranty_end FROM sale_lines WHERE sale_id=?"), {saleId}).toString();
        // The warranty runs a calendar year from the sale date. For a sale on 29 February,
        // addYears gives 28 February of the next year, and the stored end must agree.
        QCOMPARE(warrantyEnd, today.addYears(1).toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(stockOf(phone), 2.0);
        QCOMPARE(serialStates(phone), QStringLiteral("011:Sold 029:In Stock 037:In Stock"));

        // ---- 011 comes back: replaced from stock with 029.
        RmaWidget rma;
        rma.openEntryForNew();
        part<QLineEdit>(&rma, "editOldSerial")->setText(QStringLiteral("011"));
        part<QPushButton>(&rma, "rmaLookup")->click();
        // Only the serial was typed; the lookup has to trace it to its sale for the customer and
        // the warranty end, and to its purchase for the supplier.
        QCOMPARE(part<QLineEdit>(&rma, "editCustomer")->text(), QStringLiteral("Karim"));
        QCOMPARE(part<QLineEdit>(&rma, "editSupplierName")->text(), QStringLiteral("Acme"));
        QCOMPARE(part<QLineEdit>(&rma, "editWarrantyUntil")->text(), warrantyEnd);
        part<QLineEdit>(&rma, "editNewSerial")->setText(QStringLiteral("029"));
        ComboKeys::select(part<QComboBox>(&rma, "comboCustomerStatus"), QStringLiteral("Replaced"));
        // Read before saving, because the number is what finds the stored row afterwards.
        const QString rmaNo = part<QLineEdit>(&rma, "editRmaNo")->text();
        saveRma(rma, dialogs, QStringLiteral("RMA saved."));
        const int rmaId = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=?"), {rmaNo}).toInt();
        // One more unit has gone: 029 went to the customer, while 011 is back in the shop as "RMA"
        // and does not count as stock.
        QCOMPARE(stockOf(phone), 1.0);
        QCOMPARE(serialStates(phone), QStringLiteral("011:RMA 029:Sold 037:In Stock"));

        // Sent to the supplier: the case is edited.
        rma.openEntryForEdit(rmaId);
        // The 029 handed to the customer was entered in editNewSerial; editReplacementSerial is a
        // separate field and must not pick it up.
        QCOMPARE(part<QLineEdit>(&rma, "editReplacementSerial")->text(), QString());
        part<QCheckBox>(&rma, "chkSent")->setChecked(true);
        saveRma(rma, dialogs, QStringLiteral("RMA updated."));
        QCOMPARE(serialStates(phone), QStringLiteral("011:At Supplier 029:Sold 037:In Stock"));
        auto* tabs = part<QTabWidget>(&rma, "rmaTabs");
        tabs->setCurrentIndex(1);
        // The case counts as sent while the phone is away; the same figure must be 0 at the end of
        // the day.
        QCOMPARE(part<QLabel>(&rma, "dashSent")->text(), QStringLiteral("1"));
        tabs->setCurrentIndex(0);

        // Received back, repaired: it is stock again.
        rma.openEntryForEdit(rmaId);
        part<QCheckBox>(&rma, "chkReceived")->setChecked(true);
        part<QLineEdit>(&rma, "editReceivedCond")->setText(QStringLiteral("Repaired"));
        saveRma(rma, dialogs, QStringLiteral("RMA updated."));
        // Receiving the phone back repaired changes 011 alone; 029 stays sold to the customer.
        QCOMPARE(serialStates(phone), QStringLiteral("011:In Stock 029:Sold 037:In Stock"));

        // The customer's side closed.
        rma.openEntryForEdit(rmaId);
        ComboKeys::select(part<QComboBox>(&rma, "comboCustomerStatus"), QStringLiteral("Completed"));
        saveRma(rma, dialogs, QStringLiteral("RMA updated."));

        // ---- The day's end, against the hand sums.
        // Stock: 3 bought, 1 sold, 1 handed over in place of the faulty one, 1 back repaired.
        QCOMPARE(stockOf(phone), 3.0 - 1.0 - 1.0 + 1.0);
        // Three records of the stock have to agree: the item's figure, the serials marked in stock
        // (011 and 037) and the sum of the signed movements, 3 - 1 - 1 + 1 = 2.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND status='In Stock'"), {phone})
                     .toDouble(),
                 stockOf(phone));
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM stock_movements WHERE item_id=?"), {phone})
                     .toDouble(),
                 stockOf(phone));
        // Closing the customer's side must not move any serial.
        QCOMPARE(serialStates(phone), QStringLiteral("011:In Stock 029:Sold 037:In Stock"));

        // The warranty is Karim's 029, to the sale's end; 011 is no longer his.
        QList<QVariantMap> cover;
        QVERIFY(WarrantyList::rows(QString(), WarrantyList::Filter::All, today, 25, 0, &cover));
        // A single row means the cover moved from 011 to 029 and was not added a second time. Its
        // end is still the one of the original sale, so a replacement does not start a new year.
        QCOMPARE(cover.size(), 1);
        QCOMPARE(cover.first().value(QStringLiteral("serial_no")).toString(), QStringLiteral("029"));
        QCOMPARE(cover.first().value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(cover.first().value(QStringLiteral("warranty_end")).toString(), warrantyEnd);
        QCOMPARE(cover.first().value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        QList<WarrantyList::Match> found;
        QVERIFY(WarrantyList::matches(QStringLiteral("029"), &found));
        QCOMPARE(found.size(), 1);

        // The RMA list and its dashboard.
        auto* list = part<QTableWidget>(&rma, "rmaTable");
        // Four saves, one new and three edits, still make one case.
        QCOMPARE(list->rowCount(), 1);
        // These two columns hold widgets rather than table items, so the text is read from the
        // badge inside the cell: the supplier's side in column 7, the customer's in column 8.
        QCOMPARE(list->cellWidget(0, 7)->findChild<QLabel*>(QStringLiteral("rmaBadge"))->text(),
                 QStringLiteral("Returned to Us"));
        QCOMPARE(list->cellWidget(0, 8)->findChild<QLabel*>(QStringLiteral("rmaBadge"))->text(), QStringLiteral("Completed"));
        tabs->setCurrentIndex(1);
        QCOMPARE(part<QLabel>(&rma, "dashTotal")->text(), QStringLiteral("1"));
        QCOMPARE(part<QLabel>(&rma, "dashCompleted")->text(), QStringLiteral("1"));
        QCOMPARE(part<QLabel>(&rma, "dashPending")->text(), QStringLiteral("0"));
        QCOMPARE(part<QLabel>(&rma, "dashSent")->text(), QStringLiteral("0"));
        QCOMPARE(part<QLabel>(&rma, "dashOverdue")->text(), QStringLiteral("0"));
        // The inner query sorts by id so that the entries are joined in the order they were
        // written. "Replaced" appears twice, after each of the two steps on the supplier's side.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(status, ',') FROM (SELECT status FROM rma_histories "
                                       "WHERE rma_id=? ORDER BY id)"),
                        {rmaId})
                     .toString(),
                 QStringLiteral("Created,Sent to Supplier,Replaced,Returned to Us,Replaced,Completed"));

        // The product's transactions: the purchase, the sale and what the case moved.
        QStringList kinds;
        for (const QVariantMap& t : dm().getItemTransactionHistory(phone, 25, 0))
            kinds << t.value(QStringLiteral("transaction_type")).toString();
        // Sorting makes the check independent of the history's order, while a missing, extra or
        // repeated transaction still fails it.
        kinds.sort();
        QCOMPARE(kinds, QStringList({QStringLiteral("Purchase"), QStringLiteral("RMA Replacement"),
                                     QStringLiteral("RMA Return"), QStringLiteral("Sale")}));

        // Money: the advance and the collection, both in cash.
        QCOMPARE(dm().getAccountBalance(cash), 500.0 + 2000.0);

        // The repair reports over today.
        ReportsWidget reports;
        QTableWidget* sheet = reports.reportTable(QStringLiteral("jobsheet_report"));
        ReportsTestAccess::showDays(reports, QStringLiteral("jobsheet_report"), today, today);
        QCOMPARE(reportCell(sheet, 0, 0), jobId);
        QCOMPARE(reportCell(sheet, 0, 3), QStringLiteral("Zeta Z5 Lite"));
        QCOMPARE(reportCell(sheet, 0, 4), QLatin1String(kImei));
        QCOMPARE(reportCell(sheet, 0, 5), QStringLiteral("Jamal Uddin"));
        QTableWidget* income = reports.reportTable(QStringLiteral("repair_income"));
        ReportsTestAccess::showDays(reports, QStringLiteral("repair_income"), today, today);
        QCOMPARE(reportCell(income, 0, 0), jobId);
        // The amounts are formatted by the report's own function, so the check does not depend on
        // the currency format. The due is 2500 - 2500 = 0.
        QCOMPARE(reportCell(income, 0, 9), ReportsTestAccess::money(reports, 2500));  // paid
        QCOMPARE(reportCell(income, 0, 10), ReportsTestAccess::money(reports, 0));    // due
    }
};

// Supplies the program's entry point. The moc file is included after it because the Q_OBJECT class
// is defined in this source file and not in a header.
ORVANE_TEST_MAIN(TstRepairDay)
#include "tst_repairday.moc"
