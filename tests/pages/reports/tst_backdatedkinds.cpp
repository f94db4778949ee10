// Every other kind of document entered today for yesterday: expenses, stock adjustments and
// transfers, quotation and sale order advances, fixed assets and their maintenance, loans,
// material purchases and returns, production runs, RMA cases, expiry exchanges and job
// sheets. Their money and their goods count on yesterday in the balance sheet, the trial
// balance, the account ledger, the cash report and the stock history; an edit that gives
// one another day, and an undoing (a deletion, a reversal, a cancellation), take them along.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "data/assets/assetcosts.h"
#include "data/assets/assetsave.h"
#include "data/databasemanager.h"
#include "data/loans/loanservice.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/manufacturing/mfgreturns.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/parties/mfgpurchasedue.h"
#include "data/repairs/repairjobs.h"
#include "data/repairs/rmaentry.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/statementreads.h"
#include "data/reports/trialbalancereads.h"
#include "data/settings/sessioninfo.h"
#include "expiry/expiryservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// Gives a day as yyyy-MM-dd text counted back from now: 0 is today, 1 yesterday, 3 the day the
// earlier purchases and sales are put on. The dates entered and the dates expected both come from
// here, so they agree in form and can be compared as plain text.
QString kindsDay(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd"));
}

// What the dated readers say of the shop on the three days around yesterday.
struct KindsSnapshot
{
    // In the arrays of three, index 0 is two days ago, 1 yesterday and 2 today. The arrays of two
    // below start a day later, so yesterday is index 1 here but index 0 there.
    double cash[3] = {0, 0, 0};       // the sheet's cash two days ago, yesterday, today
    double goods[3] = {0, 0, 0};      // its finished goods
    // Compared with an earlier snapshot and not with zero, so whatever the set-up itself puts out
    // of balance does not count against the case.
    double difference[3] = {0, 0, 0}; // its balance check
    double cashIn[2] = {0, 0};        // the cash report's money in, yesterday and today
    double cashOut[2] = {0, 0};
    // Period figures, read from a day to the same day, so they hold that day's movement and not
    // the balance carried into it.
    double trialDebit[2] = {0, 0};    // the till's trial balance row of each day alone
    double trialCredit[2] = {0, 0};
    int ledgerRows[2] = {0, 0};       // the till's ledger of each day
};

// Reads everything through the same readers the reports use and writes nothing. The case test
// calls it just before and just after entering the document, so the two results subtracted leave
// that document's effect alone. `till` picks the ledger; the trial balance row is found by the
// account's name instead.
KindsSnapshot kindsSnapshot(int till)
{
    KindsSnapshot s;
    const QSqlDatabase db = dm().database();
    for (int i = 0; i < 3; ++i) {
        // With i = 0 this asks for two days ago, with i = 2 for today. The sheet is a standing as
        // of its date, so money that counts on yesterday has to show in today's sheet as well.
        const BalanceSheetReads::Figures f =
            BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope(), kindsDay(2 - i));
        s.cash[i] = f.cashBal;
        s.goods[i] = f.inventory;
        s.difference[i] = BalanceSheetReads::totals(f).difference;
    }
    for (int i = 0; i < 2; ++i) {
        const QString d = kindsDay(1 - i);
        const QList<StatementReads::CashDay> days = StatementReads::cashDays(db, d, d, StatementReads::branchViewScope());
        // A day for which the report gives no entry keeps its zeros, so a day without money reads
        // as 0 in and 0 out.
        if (!days.isEmpty()) {
            s.cashIn[i] = days.first().in;
            s.cashOut[i] = days.first().out;
        }
        // The name has to match the account that init() creates. Should the till have no row for
        // the day, both figures stay at 0.
        for (const TrialBalanceReads::Row& r : TrialBalanceReads::read(db, d, d, TrialBalanceReads::branchViewScope()))
            if (r.name == QLatin1String("Drawer")) {
                s.trialDebit[i] = r.periodDebit;
                s.trialCredit[i] = r.periodCredit;
            }
        FinancialStatements::LedgerFilter l;
        l.accountId = till;
        l.branchId = dm().currentBranchId();
        // Runs in the same order as the loop's other readings although it is written the other way
        // round: i = 0 gives -1, yesterday, and i = 1 gives 0, today.
        l.from = l.to = QDate::currentDate().addDays(i - 1);
        // Only the number of rows is kept. The case test asks that yesterday's number grows when
        // money moved and that today's stays as it was.
        s.ledgerRows[i] = int(FinancialStatements::ledgerPage(l, 0, 100).size());
    }
    return s;
}

} // namespace

// Each data row goes through the same steps: init() sets up the shop, prepare() puts in what the
// case needs, a snapshot is taken, enter() does the case, and a second snapshot is compared with
// the first. The helpers return false after printing the error, and leave the id or number they
// got in the members below for the next step to use.
class TestBackdatedKinds : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    // The one account the cases here pay from and into. Its ledger and trial balance row can
    // therefore be checked against the `money` figure of the row.
    int m_till = 0;
    int m_fan = 0;
    // Supplier and customer are kept by their text ids, which the services return; an empty one
    // means that adding it failed.
    QString m_supplier;
    QString m_customer;
    // What a case made and its undoing takes back.
    int m_madeId = 0;
    // What it names changes with the case: an adjustment, a quotation, an order, a material
    // purchase, an exchange or a job. For the expiry exchange it first holds the sale's number and
    // then the exchange's.
    QString m_madeNo;
    // The goods check walks the movements of `cover` and `phone` beside those of the fan. A helper
    // that makes another item has to leave its id here, or the movements of that item go unread
    // and the check finds no day for them.
    struct
    {
        int cover = 0;
        int phone = 0;
        QString sale;
    } m_made;

    // With id 0 it enters a new expense, with another id it saves over that one. Amount, account
    // and title are the same both times, so an edit through here changes nothing but the day.
    bool expense(const QString& date, int id = 0)
    {
        DatabaseManager::ExpenseInput in;
        in.title = QStringLiteral("Shop rent");
        in.category = QStringLiteral("Rent");
        in.amount = 700;
        in.date = date;
        in.paymentMethod = QStringLiteral("Cash");
        in.accountId = m_till;
        QString title, err;
        // The returned id serves the edit and the deletion, and also the EXP- reference by which
        // the last test finds the posting. A result of 0 or less counts as failure.
        m_madeId = dm().saveExpense(id, dm().currentBranchId(), in, &title, &err);
        if (m_madeId <= 0)
            qWarning() << "expense:" << title << err;
        return m_madeId > 0;
    }
    // Five fans found at 100 each, which makes the 500 the data row expects in goods. No account
    // is named, as no money moves.
    bool adjustment(const QString& date)
    {
        QString err;
        m_madeNo = dm().createStockAdjustment({{QStringLiteral("adjustment_date"), date},
                                               {QStringLiteral("adj_type"), QStringLiteral("Increase")},
                                               {QStringLiteral("reason"), QStringLiteral("Found")}},
                                              {{{QStringLiteral("item_id"), m_fan},
                                                {QStringLiteral("qty"), 5},
                                                {QStringLiteral("unit_cost"), 100},
                                                {QStringLiteral("line_value"), 500}}},
                                              &err);
        if (m_madeNo.isEmpty())
            qWarning() << "adjustment:" << err;
        return !m_madeNo.isEmpty();
    }
    // Quotations and sale orders take the same header and differ only in the key of their date,
    // hence `dateKey`. Of the total of 1000 only the advance of 300 is to reach the till. An edit
    // sends the same header with another date, so the money stays the same and only its day moves.
    QVariantMap orderHeader(const char* dateKey, const QString& date) const
    {
        return {{QStringLiteral("customer_id"), m_customer},
                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                {QLatin1String(dateKey), date},
                {QStringLiteral("subtotal"), 1000},
                {QStringLiteral("discount"), 0},
                {QStringLiteral("total"), 1000},
                {QStringLiteral("advance_amount"), 300},
                {QStringLiteral("advance_account_id"), m_till},
                {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")}};
    }
    // Ten fans at 100 come to the 1000 that orderHeader() gives as subtotal and total.
    QList<QVariantMap> orderLines() const { return {SaleFixture::line(m_fan, 10, 100)}; }
    bool quotation(const QString& date)
    {
        QString err;
        m_madeNo = dm().createQuotation(orderHeader("quotation_date", date), orderLines(), &err);
        if (m_madeNo.isEmpty())
            qWarning() << "quotation:" << err;
        return !m_madeNo.isEmpty();
    }
    // Id 0 buys a new shelf, another id saves the same shelf again with a new date. It is paid in
    // full, so the whole 5000 leaves the till.
    bool asset(const QString& date, int id = 0)
    {
        AssetSave::Input in;
        in.assetId = id;
        in.name = QStringLiteral("Shelf");
        in.category = QStringLiteral("Furniture");
        in.price = 5000;
        in.paid = 5000;
        in.accountId = m_till;
        in.purchaseDate = date;
        const AssetSave::Outcome out = AssetSave::save(in);
        if (!out.ok)
            qWarning() << "asset:" << out.title << out.text;
        m_madeNo = out.code;
        // The save hands back the asset's code, while maintenance, deletion and a second save need
        // its id, so a new asset's id is looked up by that code. On an edit m_madeId already holds
        // the right id and is left alone.
        if (out.ok && id == 0)
            m_madeId = scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {out.code}).toInt();
        return out.ok;
    }
    // Puts the principal of 3000 into the till, so deleting the loan later takes 3000 out again.
    // The id goes straight into m_madeId, where repayment() and the deletion look for it.
    bool loan(const QString& date)
    {
        LoanService::ensureSchema();
        LoanService::LoanInput in;
        in.loanType = QStringLiteral("Bank Loan");
        in.lenderName = QStringLiteral("Prime Bank");
        in.principal = 3000;
        in.frequency = QStringLiteral("Flexible");
        // The loan service takes a QDate and not text; Qt::ISODate reads the yyyy-MM-dd form that
        // kindsDay() writes.
        in.loanDate = QDate::fromString(date, Qt::ISODate);
        in.depositAccountId = m_till;
        QString err;
        if (!LoanService::createLoan(in, &m_madeId, &err))
            qWarning() << "loan:" << err;
        return m_madeId > 0;
    }
    // Needs loan() to have run just before, because it takes the loan's id from m_madeId. The
    // whole 600, 500 of principal and 100 of interest, leaves the till, and that is what deleting
    // the repayment brings back.
    bool repayment(const QString& date)
    {
        LoanService::RepaymentInput pay;
        pay.loanId = m_madeId;
        pay.accountId = m_till;
        pay.total = 600;
        pay.principal = 500;
        pay.interest = 100;
        pay.date = QDate::fromString(date, Qt::ISODate);
        // Starts at 0 so that a failed call yields false; m_madeId alone could not tell, as it
        // still holds the loan's id.
        int id = 0;
        QString err;
        if (!LoanService::addRepayment(pay, &id, &err))
            qWarning() << "repayment:" << err;
        // From here on m_madeId names the repayment and no longer the loan, which is what the
        // deletion in enter() relies on.
        m_madeId = id;
        return id > 0;
    }
    // Enters the raw material that the purchases, the recipe, the run and the return all name by
    // the code CLOTH, so it has to be saved before any of them.
    bool cloth()
    {
        MfgMaterials::Material m;
        m.code = QStringLiteral("CLOTH");
        m.name = QStringLiteral("Cloth");
        m.category = QStringLiteral("Stores");
        QString err;
        const bool saved = MfgMaterials::save(0, m, nullptr, &err);
        if (!saved)
            qWarning() << "material:" << err;
        return saved;
    }
    // 20 kg of cloth at 20 from Mill Co, `paid` of its 400 from the till.
    bool materials(const QString& date, double paid, bool isNew = true, bool post = true)
    {
        MfgPurchases::Save s;
        // A new purchase leaves its number empty and gets one from the save. An edit names the
        // purchase made before, whose number is still in m_madeNo.
        s.purchase.number = isNew ? QString() : m_madeNo;
        s.purchase.date = date;
        s.purchase.supplier = QStringLiteral("Mill Co");
        s.purchase.lines = {{QStringLiteral("CLOTH"), 20, QStringLiteral("KG"), 20}};
        s.isNew = isNew;
        // Marks the payment as touched only on a new purchase. The re-dating case saves its edit
        // with `paid` 0, and without this being false there the 0 could be taken for a new amount
        // in place of the 400 paid at first.
        s.paidChanged = isNew;
        s.paid = paid;
        s.method = QStringLiteral("Cash");
        s.accountId = m_till;
        // The re-dating case saves first with false and then again with true, so the purchase is
        // posted only once it carries yesterday's date.
        s.post = post;
        QString number, err;
        if (!MfgPurchases::save(s, &number, &err))
            qWarning() << "material purchase:" << err;
        m_madeNo = number;
        return !number.isEmpty();
    }
    // A run of 5 covers from 6 kg of cloth, 30 of others cost from the till.
    bool production(const QString& date)
    {
        // The chained assignment also leaves the id in m_made, where the goods check looks for the
        // covers' movements.
        const int cover = m_made.cover = SaleFixture::newItem(QStringLiteral("Cover"), 40);
        MfgRecipes::Recipe recipe;
        recipe.code = QStringLiteral("RCP-COVER");
        recipe.description = QStringLiteral("Cover");
        recipe.batchSize = 5;
        recipe.ingredients = {{QStringLiteral("CLOTH"), 6, QStringLiteral("KG"), 20}};
        recipe.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        QString code, err;
        if (!MfgRecipes::save(recipe, true, &code, &err)) {
            qWarning() << "recipe:" << err;
            return false;
        }
        MfgProductions::Save run;
        run.run.date = date;
        // The run refers to the recipe by the code its save handed back, so the recipe has to be
        // stored first.
        run.run.recipeCode = code;
        run.run.otherCost = 30;
        run.run.otherCostMethod = QStringLiteral("Cash");
        run.run.otherCostAccountId = m_till;
        // 6 kg at 20 is 120, and with the 30 of other cost the five covers are worth 150, the
        // goods figure of the data row. Only the 30 is money from the till; the cloth was bought
        // on credit before.
        run.run.materials = {{QStringLiteral("CLOTH"), 6, 20}};
        run.run.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        // The run is finished by this same save, so the covers and the 30 are booked in the one
        // step that the two snapshots enclose.
        run.finalize = true;
        if (!MfgProductions::save(run, &m_madeId, nullptr, &err))
            qWarning() << "production:" << err;
        return m_madeId > 0;
    }
    // Fans bought three days ago and 2 of them sold to Karim.
    QString soldFans()
    {
        // Ten fans come in at 100 and two go out at 150, so eight are left when an exchange takes
        // one more. Both documents are dated before the three days compared, which keeps them out
        // of yesterday's movements.
        QString err;
        const QString purchase = dm().createPurchase({{QStringLiteral("supplier_id"), m_supplier},
                                                      {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                                                      {QStringLiteral("purchase_date"), kindsDay(3)},
                                                      {QStringLiteral("subtotal"), 1000},
                                                      {QStringLiteral("total"), 1000},
                                                      {QStringLiteral("paid"), 0}},
                                                     {{{QStringLiteral("item_id"), m_fan},
                                                       {QStringLiteral("item_name"), QStringLiteral("Fan")},
                                                       {QStringLiteral("qty"), 10},
                                                       {QStringLiteral("unit_cost"), 100},
                                                       {QStringLiteral("line_total"), 1000}}},
                                                     &err);
        if (purchase.isEmpty()) {
            qWarning() << "purchase:" << err;
            return {};
        }
        QVariantMap h = SaleFixture::header(300, m_customer);
        // Sets the sale's day over anything the shared header may hold under that key, as
        // inserting into a QVariantMap replaces the value.
        h.insert(QStringLiteral("sale_date"), kindsDay(3));
        const QString sale = dm().createSale(h, {SaleFixture::line(m_fan, 2, 150)}, &err);
        if (sale.isEmpty())
            qWarning() << "sale:" << err;
        return sale;
    }
    // Swaps one fan from the given sale for a new one. The new fan leaves stock at its cost of
    // 100, hence -100 in the data row and +100 when the exchange is cancelled.
    bool exchange(const QString& sale, const QString& date)
    {
        QString err;
        // The callers pass m_madeNo itself as `sale`, and the parameter is a reference to it. The
        // map has copied the sale's number by the time the exchange's number is assigned; after
        // this statement `sale` reads as the exchange's number.
        m_madeNo = Expiry::createExchange({{QStringLiteral("customer_id"), m_customer},
                                           {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                           {QStringLiteral("exchange_date"), date}},
                                          {{{QStringLiteral("item_id"), m_fan},
                                            {QStringLiteral("item_name"), QStringLiteral("Fan")},
                                            {QStringLiteral("qty"), 1},
                                            {QStringLiteral("new_qty"), 1},
                                            {QStringLiteral("unit_cost"), 100},
                                            {QStringLiteral("sale_id"), sale}}},
                                          &err);
        if (m_madeNo.isEmpty())
            qWarning() << "exchange:" << err;
        return !m_madeNo.isEmpty();
    }
    // A phone sold to Karim three days ago.
    bool soldPhone()
    {
        const int phone = m_made.phone = SaleFixture::newItem(QStringLiteral("Phone"), 1000, true);
        QString err;
        // The test for a valid id comes first, so no stock is put in for an item that was not
        // made. The serial A-1 given here is the one the sale and the warranty case name later.
        if (phone <= 0 || !dm().stockIn(phone, 1, 1000, QStringLiteral("opening"), {QStringLiteral("A-1")}, &err, QString())) {
            qWarning() << "phone:" << err;
            return false;
        }
        QVariantMap h = SaleFixture::header(1500, m_customer);
        h.insert(QStringLiteral("sale_date"), kindsDay(3));
        // rmaCase() ties the faulty phone to this sale through m_made.sale, so soldPhone() has to
        // run before it.
        m_made.sale = dm().createSale(h, {SaleFixture::line(phone, 1, 1500, QStringLiteral("A-1"))}, &err);
        if (m_made.sale.isEmpty())
            qWarning() << "phone sale:" << err;
        return !m_made.sale.isEmpty();
    }
    // A phone bought three days ago and never sold.
    bool stockedPhone()
    {
        // The id is left in m_made, both for the case that takes the unit and for the goods check.
        const int phone = m_made.phone = SaleFixture::newItem(QStringLiteral("Phone"), 1000, true);
        QString err;
        // Bought at 1000 and three days ago, so the unit already stands in stock on the day before
        // yesterday. Its leaving can then be seen as -1000 from yesterday on, with the day before
        // untouched. The serial A-2 is what rmaOfStockUnit() asks for.
        const QString purchase = dm().createPurchase({{QStringLiteral("supplier_id"), m_supplier},
                                                      {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                                                      {QStringLiteral("purchase_date"), kindsDay(3)},
                                                      {QStringLiteral("subtotal"), 1000},
                                                      {QStringLiteral("total"), 1000},
                                                      {QStringLiteral("paid"), 0}},
                                                     {{{QStringLiteral("item_id"), phone},
                                                       {QStringLiteral("item_name"), QStringLiteral("Phone")},
                                                       {QStringLiteral("qty"), 1},
                                                       {QStringLiteral("unit_cost"), 1000},
                                                       {QStringLiteral("line_total"), 1000},
                                                       {QStringLiteral("serial_no"), QStringLiteral("A-2")}}},
                                                     &err);
        if (purchase.isEmpty())
            qWarning() << "phone purchase:" << err;
        return !purchase.isEmpty();
    }
    // The shop finds the unit faulty yesterday and takes it into a case for the supplier.
    bool rmaOfStockUnit()
    {
        // No sale and no customer are given, as the unit is the shop's own. It needs
        // stockedPhone() first, for the item and for the serial A-2.
        RmaEntry::CaseInput in;
        in.itemId = m_made.phone;
        in.oldSerial = QStringLiteral("A-2");
        in.caseRow = {{QStringLiteral("rma_date"), kindsDay(1)},
                      {QStringLiteral("old_serial"), in.oldSerial},
                      {QStringLiteral("item_id"), in.itemId},
                      {QStringLiteral("customer_status"), QStringLiteral("Received")},
                      {QStringLiteral("status"), QStringLiteral("Received")}};
        // The supplier has not decided yet, so nothing comes in exchange and the one change to
        // expect is the unit leaving stock.
        in.track = {{QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                    {QStringLiteral("decision"), QStringLiteral("Pending")}};
        RmaEntry::SaveResult result;
        if (!RmaEntry::saveCase(in, &result)) {
            qWarning() << "rma:" << dm().lastError();
            return false;
        }
        return true;
    }
    // The phone comes back under warranty, goes to the supplier, and the supplier sends
    // another unit back on `received`.
    bool rmaCase(const QString& received)
    {
        // Needs soldPhone() first, for the item, the sale and the serial A-1. The unit that comes
        // back has a serial of its own, B-7.
        RmaEntry::CaseInput in;
        in.itemId = m_made.phone;
        in.saleId = m_made.sale;
        in.oldSerial = QStringLiteral("A-1");
        in.supplierSerial = QStringLiteral("B-7");
        in.sent = true;
        in.received = true;
        // The case and the sending are dated three days ago, and only the receipt carries
        // `received`. Were the new unit counted on the case's day, the goods of two days ago would
        // change and the comparison of that day would fail.
        in.caseRow = {{QStringLiteral("rma_date"), kindsDay(3)},
                      {QStringLiteral("old_serial"), in.oldSerial},
                      {QStringLiteral("item_id"), in.itemId},
                      {QStringLiteral("sale_id"), in.saleId},
                      {QStringLiteral("customer"), QStringLiteral("Karim")},
                      {QStringLiteral("customer_status"), QStringLiteral("Received")},
                      {QStringLiteral("status"), QStringLiteral("Received")}};
        in.track = {{QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                    {QStringLiteral("decision"), QStringLiteral("Replaced")},
                    {QStringLiteral("replacement_serial"), in.supplierSerial},
                    {QStringLiteral("sent_date"), kindsDay(3)},
                    {QStringLiteral("received_date"), received}};
        RmaEntry::SaveResult result;
        if (!RmaEntry::saveCase(in, &result)) {
            qWarning() << "rma:" << dm().lastError();
            return false;
        }
        return true;
    }
    bool jobWithAdvance(const QString& date)
    {
        // The customer is written straight into the table with a fixed id, so that the job can
        // name it; a row already there is left as it is.
        exec(QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C-J', 'Rahim', '017')"));
        // The advance and the paid amount are the same 200 and not two payments: the data row
        // expects the till to rise by 200, not by 400.
        m_madeNo = RepairJobs::addJobWithAdvance({{QStringLiteral("customer_id"), QStringLiteral("C-J")},
                                                  {QStringLiteral("problem"), QStringLiteral("No power")},
                                                  {QStringLiteral("status"), QStringLiteral("Pending")},
                                                  {QStringLiteral("job_date"), date},
                                                  {QStringLiteral("advance"), 200},
                                                  {QStringLiteral("paid_amount"), 200},
                                                  {QStringLiteral("account_id"), m_till},
                                                  {QStringLiteral("payment_method"), QStringLiteral("Cash")}});
        if (m_madeNo.isEmpty())
            qWarning() << "job:" << dm().lastError();
        return !m_madeNo.isEmpty();
    }

    // What is in place before the case is entered.
    bool prepare(const QString& kind)
    {
        // Runs before the first snapshot, so all that is done here is in both snapshots and drops
        // out of the difference. That is why an undoing case makes its document here, dated
        // yesterday, and only undoes it in enter().
        const QString yesterday = kindsDay(1);
        if (kind == QLatin1String("expense deleted"))
            return expense(yesterday);
        if (kind == QLatin1String("stock adjustment reversed"))
            return adjustment(yesterday);
        // The shelf is bought three days ago, so its 5000 is gone from all three sheets and only
        // the maintenance cost falls on yesterday.
        if (kind == QLatin1String("asset maintenance"))
            return asset(kindsDay(3));
        if (kind == QLatin1String("asset deleted")) {
            // A deletion goes to the other devices under the business it belongs to.
            if (SessionInfo::current().businessId.trimmed().isEmpty()
                || SessionInfo::current().businessId.startsWith(QLatin1String("default")))
                SessionInfo::current().businessId = QStringLiteral("biz1");
            return asset(yesterday);
        }
        if (kind == QLatin1String("loan deleted"))
            return loan(yesterday);
        // The loan has to come first, since the repayment reads its id. With the loan three days
        // old, the repayment is the only money of yesterday.
        if (kind == QLatin1String("loan repayment deleted"))
            return loan(kindsDay(3)) && repayment(yesterday);
        if (kind == QLatin1String("material purchase") || kind == QLatin1String("material purchase re-dated"))
            return cloth();
        // Cloth bought three days ago, on credit, or paid for where a refund is to come.
        if (kind == QLatin1String("material due payment") || kind == QLatin1String("production run"))
            return cloth() && materials(kindsDay(3), 0);
        if (kind == QLatin1String("material return"))
            return cloth() && materials(kindsDay(3), 400);
        if (kind == QLatin1String("production reversed"))
            return cloth() && materials(kindsDay(3), 0) && production(yesterday);
        if (kind == QLatin1String("warehouse transfer")) {
            QString err;
            // The steps depend on each other and stop at the first that fails: fans in stock,
            // warehouses switched on, a main warehouse present, then a second one. The id of the
            // second goes into m_madeId as the transfer's destination.
            return dm().stockIn(m_fan, 10, 100, QStringLiteral("opening"), {}, &err, QString())
                && dm().setWarehouseEnabled(true, &err) && dm().getMainWarehouseId() > 0
                && (m_madeId = dm().addWarehouse({{QStringLiteral("code"), QStringLiteral("EAST")},
                                                  {QStringLiteral("name"), QStringLiteral("East")}},
                                                 &err))
                       > 0;
        }
        if (kind == QLatin1String("rma unit back"))
            return soldPhone();
        if (kind == QLatin1String("rma of a stock unit"))
            return stockedPhone();
        if (kind.startsWith(QLatin1String("sale order"))) {
            QString err;
            // Ten fans go into stock, as many as orderLines() orders. The right side of || runs
            // only on failure: the comma operator prints the error and then yields false. The same
            // form is used all through enter().
            return dm().stockIn(m_fan, 10, 100, QStringLiteral("opening"), {}, &err, QString()) || (qWarning() << err, false);
        }
        if (kind.startsWith(QLatin1String("expiry exchange"))) {
            m_madeNo = soldFans();
            // For the plain exchange this stops with the sale's number in m_madeNo, as enter()
            // makes the exchange itself. For the cancelled one it goes on to make the exchange,
            // whose number then replaces the sale's.
            return !m_madeNo.isEmpty() && (kind == QLatin1String("expiry exchange") || exchange(m_madeNo, yesterday));
        }
        // Kinds that need nothing beforehand end here, and so would a misspelt one; enter() is
        // what turns away an unknown name.
        return true;
    }

    // The case itself, entered today.
    bool enter(const QString& kind)
    {
        // What happens here lies between the two snapshots. The undoing calls are given no date,
        // so the day they count on has to come from the document they undo.
        const QString yesterday = kindsDay(1), today = kindsDay(0);
        QString err;
        if (kind == QLatin1String("expense"))
            return expense(yesterday);
        // Entered for today and then saved again for yesterday under the same id. The second call
        // reads m_madeId after the first has set it, which the order of && guarantees. Today must
        // end up as if the expense had never stood there.
        if (kind == QLatin1String("expense re-dated"))
            return expense(today) && expense(yesterday, m_madeId);
        if (kind == QLatin1String("expense deleted")) {
            QString title;
            return dm().deleteExpense(m_madeId, dm().currentBranchId(), QStringLiteral("Shop rent"), &title, &err)
                || (qWarning() << err, false);
        }
        if (kind == QLatin1String("stock adjustment"))
            return adjustment(yesterday);
        if (kind == QLatin1String("stock adjustment reversed"))
            return dm().reverseStockAdjustment(m_madeNo, &err) || (qWarning() << err, false);
        // Four of the ten fans go from the main warehouse to the new one. Neither money nor the
        // total value of goods changes, so the day of the movements is what this case really
        // tests.
        if (kind == QLatin1String("warehouse transfer"))
            return !dm().createStockTransfer({{QStringLiteral("from_warehouse_id"), dm().getMainWarehouseId()},
                                              {QStringLiteral("to_warehouse_id"), m_madeId},
                                              {QStringLiteral("transfer_date"), yesterday}},
                                             {{{QStringLiteral("item_id"), m_fan}, {QStringLiteral("qty"), 4}}}, &err)
                        .isEmpty()
                || (qWarning() << err, false);
        if (kind == QLatin1String("quotation advance"))
            return quotation(yesterday);
        // Only the date differs between the two headers, so the advance of 300 must leave today
        // and appear once on yesterday.
        if (kind == QLatin1String("quotation re-dated"))
            return quotation(today)
                && (dm().updateQuotation(m_madeNo, orderHeader("quotation_date", yesterday), orderLines(), &err)
                    || (qWarning() << err, false));
        if (kind == QLatin1String("sale order advance")) {
            m_madeNo = dm().createSaleOrder(orderHeader("order_date", yesterday), orderLines(), &err);
            return !m_madeNo.isEmpty() || (qWarning() << err, false);
        }
        if (kind == QLatin1String("sale order re-dated")) {
            m_madeNo = dm().createSaleOrder(orderHeader("order_date", today), orderLines(), &err);
            return !m_madeNo.isEmpty()
                && (dm().updateSaleOrder(m_madeNo, orderHeader("order_date", yesterday), orderLines(), &err)
                    || (qWarning() << err, false));
        }
        if (kind == QLatin1String("asset purchase"))
            return asset(yesterday);
        if (kind == QLatin1String("asset re-dated"))
            return asset(today) && asset(yesterday, m_madeId);
        if (kind == QLatin1String("asset maintenance")) {
            // m_madeId is the shelf that prepare() bought. The 200 is a cost of its own, beside
            // the price already paid.
            AssetCosts::MaintenanceInput in;
            in.assetId = m_madeId;
            in.date = yesterday;
            in.cost = 200;
            in.accountId = m_till;
            in.description = QStringLiteral("New hinges");
            const AssetCosts::Outcome out = AssetCosts::addMaintenance(in);
            return out.ok || (qWarning() << out.text, false);
        }
        if (kind == QLatin1String("asset deleted"))
            return dm().deleteFixedAsset(m_madeId, nullptr, &err) || (qWarning() << err, false);
        if (kind == QLatin1String("loan deleted"))
            return LoanService::deleteLoan(m_madeId, &err) || (qWarning() << err, false);
        if (kind == QLatin1String("loan repayment deleted"))
            return LoanService::deleteRepayment(m_madeId, &err) || (qWarning() << err, false);
        if (kind == QLatin1String("material purchase"))
            return materials(yesterday, 400);
        // The first save is for today, with 400 paid and not posted; the second edits the same
        // purchase to yesterday and posts it. The 0 in the second call is marked as unchanged, so
        // the expected result is still -400 on yesterday.
        if (kind == QLatin1String("material purchase re-dated"))
            return materials(today, 400, true, false) && materials(yesterday, 0, false, true);
        // Pays the full 400 that prepare() left open on the purchase named by m_madeNo. The
        // purchase is three days old, so the payment has to count on the date passed here and not
        // on the purchase's.
        if (kind == QLatin1String("material due payment"))
            return MfgPurchaseDue::payMfgPurchaseDue(m_madeNo, 400, QStringLiteral("Cash"), m_till, &err, yesterday)
                || (qWarning() << err, false);
        if (kind == QLatin1String("material return")) {
            QString number;
            // The empty first argument stands where a return's own number would go, and m_madeNo
            // names the purchase. Five of the 20 kg at 20 make the 100 that comes back into the
            // till.
            return MfgReturns::save(QString(), m_madeNo, QDate::fromString(yesterday, Qt::ISODate),
                                    QStringLiteral("Torn"), QString(),
                                    {{QStringLiteral("CLOTH"), 5, QStringLiteral("KG"), 20}}, 100,
                                    QStringLiteral("Cash"), m_till, &number, &err)
                || (qWarning() << err, false);
        }
        if (kind == QLatin1String("production run"))
            return production(yesterday);
        if (kind == QLatin1String("production reversed"))
            return MfgProductions::reverse(m_madeId, &err) || (qWarning() << err, false);
        if (kind == QLatin1String("rma unit back"))
            return rmaCase(yesterday);
        if (kind == QLatin1String("rma of a stock unit"))
            return rmaOfStockUnit();
        // m_madeNo holds the sale's number at this point. In the cancelled case below it holds the
        // exchange's, because prepare() went one step further.
        if (kind == QLatin1String("expiry exchange"))
            return exchange(m_madeNo, yesterday);
        if (kind == QLatin1String("expiry exchange cancelled"))
            return Expiry::cancelExchange(m_madeNo, &err) || (qWarning() << err, false);
        if (kind == QLatin1String("job advance"))
            return jobWithAdvance(yesterday);
        // A data row whose name matches no branch fails here instead of passing with nothing done.
        qWarning() << "no such case" << kind;
        return false;
    }

private slots:
    // The session is opened once and shared by all the tests and data rows; init() clears away
    // what the one before left.
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    // Qt Test calls this before each test function and again before each data row, so every case
    // starts from the same shop: a till with 10000, one item, one supplier and one customer.
    void init()
    {
        resetWithoutTrading(m_session);
        // Detail tables stand before the tables they belong to, such as loan_payments before
        // loans, so that no row is left pointing at a deleted one while the list is worked
        // through.
        for (const char* table :
             {"asset_maintenance", "asset_additional_cost_payments", "asset_additional_costs", "assets", "loan_payments",
              "loan_installments", "loans", "mfg_stock_ledger", "mfg_purchase_return_items", "mfg_purchase_returns",
              "mfg_purchase_payments", "mfg_purchase_items", "mfg_purchases", "mfg_production_materials",
              "mfg_production_outputs", "mfg_productions", "mfg_recipe_items", "mfg_recipe_outputs", "mfg_recipes",
              "mfg_raw_materials", "expiry_exchange_items", "expiry_exchanges", "expired_stock_log", "expired_stock",
              "rma_stock_movements", "rma_stock_moves", "rma_supplier_returns", "rma_records"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        QString err;
        // The name Drawer is what kindsSnapshot() looks for in the trial balance; renaming it here
        // alone would leave those figures at zero.
        m_till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                              {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                              {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                             0, &err);
        QVERIFY2(m_till > 0, qPrintable(err));
        // Dated five days ago, before all the days compared, so it adds to the balances but not to
        // the money of yesterday or today. 10000 is enough for the dearest case, the shelf at
        // 5000.
        QVERIFY2(dm().linkPaymentToAccount(m_till, 10000, true, QStringLiteral("Opening Balance"),
                                           QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                           QStringLiteral("OPEN-TILL"), QString(), &err, inDays(-5)),
                 qPrintable(err));
        m_fan = SaleFixture::newItem(QStringLiteral("Fan"), 100);
        QVERIFY(m_fan > 0);
        m_supplier = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                       {QStringLiteral("phone"), QStringLiteral("01811000007")}},
                                      &err);
        m_customer = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Karim")},
                                       {QStringLiteral("phone"), QStringLiteral("01711000001")}});
        QVERIFY2(!m_supplier.isEmpty() && !m_customer.isEmpty(), qPrintable(err));
        // The same test object serves all the rows, so ids and numbers are cleared; otherwise a
        // case could pick up a document of the row before.
        m_madeId = 0;
        m_madeNo.clear();
        m_made = {};
    }

    // Each case, entered today for yesterday: the till's money (`money`, in less out) and
    // the finished goods' value (`goods`) change on yesterday and are only brought forward
    // today; the day before stands as it stood; the sheet of yesterday balances as today's
    // does (`balanced`: as it did before). Every stock movement it wrote counts on
    // yesterday in the stock history.
    void documentCountsOnItsDay_data()
    {
        // The column names have to match the variable names in the QFETCH lines of the test, as Qt
        // Test looks them up by name.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("money");
        QTest::addColumn<double>("goods");
        QTest::addColumn<bool>("balanced");
        // The kind is both the row's name in the test output and the text that prepare() and
        // enter() branch on. `balanced` is true unless a row says otherwise.
        const auto row = [](const char* kind, double money, double goods, bool balanced = true) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << money << goods << balanced;
        };
        row("expense", -700, 0);
        row("expense re-dated", -700, 0);
        // The expense is already in the first snapshot, so the change is its taking back: +700
        // where entering it gave -700. The other undoing rows turn the sign in the same way.
        row("expense deleted", 700, 0);
        // A count's gain has no other side on the sheet: the check moves by it, yesterday as
        // today.
        row("stock adjustment", 0, 500, false);
        row("stock adjustment reversed", 0, -500, false);
        // Zero twice, yet not an empty case: the movements it writes still have to fall on
        // yesterday.
        row("warehouse transfer", 0, 0);
        row("quotation advance", 300, 0);
        row("quotation re-dated", 300, 0);
        row("sale order advance", 300, 0);
        row("sale order re-dated", 300, 0);
        row("asset purchase", -5000, 0);
        row("asset re-dated", -5000, 0);
        row("asset maintenance", -200, 0);
        row("asset deleted", 5000, 0);
        row("loan deleted", -3000, 0);
        row("loan repayment deleted", 600, 0);
        // `goods` counts finished goods only, so cloth bought, paid for or sent back leaves it at
        // 0.
        row("material purchase", -400, 0);
        row("material purchase re-dated", -400, 0);
        row("material due payment", -400, 0);
        row("material return", 100, 0);
        // 6 kg of cloth at 20 and 30 of other cost make 150 of covers, while only the 30 is paid
        // from the till.
        row("production run", -30, 150);
        row("production reversed", 30, -150);
        // A unit the supplier sends in place of a faulty one comes without a bill.
        row("rma unit back", 0, 1000, false);
        // The unit leaves at its cost of 1000 with nothing on the other side yet, so the check
        // moves by that amount. With `balanced` false it may move, but still by the same on
        // yesterday as on today.
        row("rma of a stock unit", 0, -1000, false);
        row("expiry exchange", 0, -100);
        row("expiry exchange cancelled", 0, 100);
        row("job advance", 200, 0);
    }
    void documentCountsOnItsDay()
    {
        QFETCH(QString, kind);
        QFETCH(double, money);
        QFETCH(double, goods);
        QFETCH(bool, balanced);
        QVERIFY(prepare(kind));
        // Marks where the case's own movements begin: a higher id was written by enter(). It has
        // to be read after prepare(), whose movements may bear older days, and COALESCE gives 0
        // when the table is empty.
        const int lastMovement = scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM stock_movements")).toInt();
        const KindsSnapshot before = kindsSnapshot(m_till);
        QVERIFY(enter(kind));
        const KindsSnapshot after = kindsSnapshot(m_till);

        // The sheet: the day before as it stood, yesterday and today moved alike.
        QCOMPARE(after.cash[0], before.cash[0]);
        QCOMPARE(after.goods[0], before.goods[0]);
        // For an expense of 700, yesterday's and today's cash must both be 700 lower. Had it
        // counted on today, yesterday's difference would be 0 and this line would fail.
        QCOMPARE(after.cash[1] - before.cash[1], money);
        QCOMPARE(after.cash[2] - before.cash[2], money);
        QCOMPARE(after.goods[1] - before.goods[1], goods);
        QCOMPARE(after.goods[2] - before.goods[2], goods);
        // Holds for the unbalanced cases too: an adjustment of 500 may shift the check, but by the
        // same amount on both days.
        QCOMPARE(after.difference[1] - before.difference[1], after.difference[2] - before.difference[2]);
        if (balanced)
            QCOMPARE(after.difference[1], before.difference[1]);

        // The money: yesterday's cash report and trial balance hold it, today's nothing.
        QCOMPARE(after.cashIn[1], before.cashIn[1]);
        // Money in and money out of today are compared one by one, so two entries that cancel each
        // other out on today would still be noticed.
        QCOMPARE(after.cashOut[1], before.cashOut[1]);
        // Yesterday is compared net, as a case may book on either side: an expense adds 700 to the
        // money out, and its deletion has to bring the net back up by 700.
        QCOMPARE((after.cashIn[0] - after.cashOut[0]) - (before.cashIn[0] - before.cashOut[0]), money);
        QCOMPARE(after.trialDebit[1], before.trialDebit[1]);
        QCOMPARE(after.trialCredit[1], before.trialCredit[1]);
        // The till is an asset account, so money in is a debit and money out a credit; debit less
        // credit therefore changes by `money`, with the same sign.
        QCOMPARE((after.trialDebit[0] - after.trialCredit[0]) - (before.trialDebit[0] - before.trialCredit[0]), money);
        QCOMPARE(after.ledgerRows[1], before.ledgerRows[1]);
        // This holds for the undoings too: they have to show as further rows in yesterday's
        // ledger, and not by making the old row vanish.
        if (money != 0)
            QVERIFY(after.ledgerRows[0] > before.ledgerRows[0]);

        // The goods: every movement the case wrote is yesterday's in the stock history.
        QStringList days;
        // Items the case did not make have id 0 here. Movements up to lastMovement belong to the
        // preparation and are passed over; of the others only the date part of the time is kept.
        for (const int item : {m_fan, m_made.cover, m_made.phone})
            for (const QVariantMap& m : dm().getStockMovements(item))
                if (m.value(QStringLiteral("id")).toInt() > lastMovement)
                    days << m.value(QStringLiteral("created_at")).toString().left(10);
        days.removeDuplicates();
        // Counted straight from the table and for all items. If a movement was written for an item
        // the loop above does not walk, the list of days stays empty and the comparison fails
        // instead of passing unseen.
        const int wrote = scalar(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE id>?"), {lastMovement}).toInt();
        // With duplicates removed, equality with a list of one day says two things: yesterday is
        // there, and no other day is. A case that wrote no movement has nothing to compare.
        if (wrote > 0)
            QCOMPARE(days, QStringList{kindsDay(1)});
    }

    // The records other devices get say the day: a back-dated adjustment's movement names
    // it, and an expense given another day sends its posting again with the new day.
    void outgoingRecordsCarryTheDay()
    {
        QVERIFY(adjustment(kindsDay(1)));
        // The movement's firestore_id is the key under which its outgoing record is then looked up
        // in the queue.
        const QString movement =
            scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE movement='ADJUST'")).toString();
        QVERIFY(!movement.isEmpty());
        QCOMPARE(latestQueuedPayload(QStringLiteral("stock_movement"), movement)
                     .value(QStringLiteral("movement_date"))
                     .toString()
                     .left(10),
                 kindsDay(1));

        QVERIFY(expense(kindsDay(0)));
        // Takes the first posting made for the expense, and takes it before the edit. Looking up
        // this same id afterwards shows that the old posting itself went out again with the new
        // day, and not merely that some new posting has it.
        const QString posting =
            scalar(QStringLiteral("SELECT firestore_id FROM account_transactions WHERE reference=? ORDER BY id LIMIT 1"),
                   {QStringLiteral("EXP-%1").arg(m_madeId)})
                .toString();
        QVERIFY(!posting.isEmpty());
        // Two days back, a day that neither the first save nor the adjustment above used, so the
        // date found below can only come from this edit.
        QVERIFY(expense(kindsDay(2), m_madeId));
        QCOMPARE(latestQueuedPayload(QStringLiteral("account_transactions"), posting)
                     .value(QStringLiteral("transaction_time"))
                     .toString()
                     .left(10),
                 kindsDay(2));
    }
};

ORVANE_TEST_MAIN(TestBackdatedKinds)
#include "tst_backdatedkinds.moc"
