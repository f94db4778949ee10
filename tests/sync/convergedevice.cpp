// One till of the convergence test, run as its own process with its own data folder: it
// signs in to the stand-in as a device of the business, then takes commands on stdin, one
// a line, and answers each on stdout with one line:
//
//   seed <items> <customers>   the catalogue (items with opening stock), customers and a
//                              supplier                                -> "OK seed"
//   modules                    this till's own installment contract, loan and employee
//                              (and, on the till that set the shop up, the cash account's
//                              material, recipe and dish)              -> "OK modules"
//   ops <count> <seed>         sales, purchases, RMA cases, returns of either till's sales,
//                              returns of its own purchases, due collections (some with a
//                              discount) on either till's sales, customers' payments spread
//                              over their invoices, customer edits,
//                              new customers and deletions, installment collections, loan
//                              repayments, salary payments, productions and restaurant
//                              orders, with a Sync Now every few operations; each document
//                              made is named on a "MADE" line
//                                                                      -> "OK ops <made> <refused>"
//   sync                       one Sync Now                            -> "OK sync <ok> <waiting rows> <error>"
//   digest                     what both tills must agree on           -> "DIGEST <json>"
//   types                      the record types its outbox holds       -> "TYPES <a,b,...>"
//   quit
//
//   convergedevice <stand-in url> <email> <password> <device name>

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/loans/loanservice.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/money/accountchart.h"
#include "data/repairs/rmaentry.h"
#include "installment/emicalculator.h"
#include "restaurant/restaurantservice.h"
#include "support/readydatabases.h"
#include "support/testenvironment.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlRecord>
#include <QTextStream>
#include <QUuid>

#include <cmath>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::say;
using DeviceKit::syncOnce;

namespace {

// Runs one query and gives the first column of its rows as text. The binds fill the question marks
// in order. A query that fails gives an empty list, just as one with no rows does, so the callers
// read both as nothing to pick from.
QStringList column(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(data().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    QStringList values;
    if (q.exec()) {
        while (q.next())
            values << q.value(0).toString();
    }
    return values;
}

// The middle figure of the "OK sync" answer. Failed rows count as waiting along with pending ones,
// so 0 means that no row in either state is left in the outbox.
int waitingRows()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed')"));
}

// The work of one till, driven by the commands main() reads. The contract, loan, employee and
// purchases it made are remembered in members and not read back from the database, so a process
// started again on the same data would need new ones. seed() has to come before modules(), which
// needs the cash account and this till's first customer, and the module operations in ops() do
// nothing until modules() has filled those members.
class Till
{
public:
    explicit Till(QString device)
        : m_device(std::move(device))
    {
    }

    // The item count also says which till this is. "seed 5 3" makes items SKU-1 to SKU-5, three
    // customers, the cash account and the supplier; "seed 0 3" makes the three customers and
    // leaves the rest to arrive by sync. An error is told on its own line and the work goes on, so
    // "OK seed" marks the end of the command and the ERROR lines tell what went wrong.
    void seed(int items, int customers)
    {
        keepMainBranch();
        for (int i = 1; i <= items; ++i) {
            // Prices follow the item's number, so products can be told apart by their figures:
            // item 3 sells at 103 and costs 63.
            QVariantMap item{{QStringLiteral("name"), QStringLiteral("Item %1").arg(i)},
                             {QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(i)},
                             {QStringLiteral("sale_price"), 100 + i},
                             {QStringLiteral("purchase_price"), 60 + i},
                             {QStringLiteral("is_active"), 1},
                             {QStringLiteral("item_type"), QStringLiteral("Product")}};
            QString err;
            const int id = data().addItem(item, {}, &err);
            // The stock goes in at the item's own purchase price. The test on the id comes first,
            // so stockIn() is not called for an item that was not added.
            if (id <= 0 || !data().stockIn(id, 500, 60 + i, QStringLiteral("opening"), {}, &err, QString()))
                say(QStringLiteral("ERROR seed item %1: %2").arg(i).arg(err));
        }
        // The device name is part of the id (CUS-A-1, CUS-B-1), so tills with different names can
        // add customers before either has heard of the other without using the same id.
        for (int i = 1; i <= customers; ++i)
            addCustomer(QStringLiteral("CUS-%1-%2").arg(m_device).arg(i));
        QString err;
        // The till that sets the shop up opens its cash account; the other receives it.
        if (items > 0
            && AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Cash")},
                                            {QStringLiteral("account_type"), QStringLiteral("Cash")}},
                                           500000, &err)
                   <= 0)
            say(QStringLiteral("ERROR seed account: %1").arg(err));
        // The till that sets the shop up adds its supplier; the other receives it.
        if (items > 0
            && data().addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                                {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                                {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                               &err)
                .isEmpty())
            say(QStringLiteral("ERROR seed supplier: %1").arg(err));
        // Sent last, since the other side of the pipe reads this line as the end of the command.
        say(QStringLiteral("OK seed"));
    }

    // Does the given number of operations, choosing the kind of each by weight, and counts them as
    // made or refused. The helpers return the id of what they made, or an empty string when
    // nothing was made, and that is all this loop goes by. The same seed gives the same draws, but
    // what a draw picks also depends on the rows this till holds at that moment, such as those a
    // sync has just brought in.
    void ops(int total, quint32 seed)
    {
        // One generator serves the whole command, so adding, dropping or moving a draw in any
        // helper shifts every later choice of the run. The draw for the occasional sync stands
        // first in its condition for the same reason: it is taken whether or not a return forces
        // the sync.
        QRandomGenerator rng(seed);
        int made = 0;
        int refused = 0;
        for (int n = 0; n < total; ++n) {
            keepMainBranch();
            // The bounds below cut 0 to 141 into shares: 34 of 142 for sales, 7 for purchases, 5
            // for RMA cases, 10 for sale returns, 16 for payments, 12 for edits, 9 for new
            // customers, 7 for deletions and 6 for each of the seven other kinds. A pick of 45 is
            // an RMA case, 46 a sale return. A new kind needs its share added to 142, or it takes
            // from the last branch.
            const int pick = rng.bounded(142);
            QString kind;
            QString id;
            QString err;
            if (pick < 34)
                id = sale(rng, &err), kind = QStringLiteral("sale");
            else if (pick < 41)
                id = purchase(rng, &err), kind = QStringLiteral("purchase");
            else if (pick < 46)
                id = rmaCase(rng, &err), kind = QStringLiteral("rma");
            else if (pick < 56)
                id = saleReturn(rng, &err), kind = QStringLiteral("sale_return");
            else if (pick < 72)
                id = payment(rng, &err), kind = QStringLiteral("payment");
            else if (pick < 84)
                id = editCustomer(rng, &err), kind = QStringLiteral("customer_edit");
            else if (pick < 93)
                id = addCustomer(QStringLiteral("CUS-%1-N%2").arg(m_device).arg(++m_newCustomers)),
                kind = QStringLiteral("customer");
            else if (pick < 100)
                id = deleteCustomer(&err), kind = QStringLiteral("customer_delete");
            else if (pick < 106)
                id = collectInstallment(&err), kind = QStringLiteral("installment_collection");
            else if (pick < 112)
                id = repayLoan(&err), kind = QStringLiteral("loan_repayment");
            else if (pick < 118)
                id = paySalary(&err), kind = QStringLiteral("salary_payment");
            else if (pick < 124)
                id = produce(rng, &err), kind = QStringLiteral("production");
            else if (pick < 130)
                id = restaurantOrder(&err), kind = QStringLiteral("restaurant_order");
            else if (pick < 136)
                id = customerPayment(rng, &err), kind = QStringLiteral("customer_payment");
            else
                id = purchaseReturn(&err), kind = QStringLiteral("purchase_return");
            // An empty id covers two cases: nothing here to work on, which leaves the error empty,
            // and a refusal by the data layer, which fills it. Both are counted, but a REFUSED
            // line is written just for the one that has a reason to tell.
            if (id.isEmpty()) {
                ++refused;
                if (!err.isEmpty())
                    say(QStringLiteral("REFUSED %1 %2").arg(kind, err.simplified()));
            } else {
                // The purchases kept here are the list purchaseReturn() walks later, so it is
                // limited to what this process made, while saleReturn() looks in the database and
                // finds either till's sales.
                ++made;
                if (kind == QLatin1String("sale"))
                    m_sales << id;
                if (kind == QLatin1String("purchase"))
                    m_purchases << id;
                say(QStringLiteral("MADE %1 %2").arg(kind, id));
            }
            // The till syncs now and then while it works, as the automatic sync does, and
            // right after a return.
            if (rng.bounded(10) == 0 || (kind == QLatin1String("sale_return") && !id.isEmpty()))
                syncOnce();
        }
        // The two figures add up to the number of operations asked for.
        say(QStringLiteral("OK ops %1 %2").arg(made).arg(refused));
    }

    // What the modules' work needs of this till: its own contract, loan and employee, and
    // on the till that set the shop up the material, recipe and dish both tills use.
    void modules(bool setsUpTheShop)
    {
        // cashAccount() below looks in the current branch, so the branch has to be settled first.
        keepMainBranch();
        QString err;
        // On a till seeded with no items the account comes from the other till, so that till needs
        // a sync between its seed and this command.
        const int cash = cashAccount();
        if (cash <= 0) {
            say(QStringLiteral("ERROR modules: no cash account here"));
            return;
        }
        if (setsUpTheShop) {
            // One unit of cotton makes one shirt, and the shirt is the seeded product SKU-1, so
            // productions add to the stock of an item that sales draw from. The recipe names the
            // cotton by its code and the product by this till's own row id, which is why seed()
            // has to have made SKU-1 here already.
            MfgMaterials::Material cotton;
            cotton.code = QStringLiteral("RM-COT");
            cotton.name = QStringLiteral("Cotton");
            cotton.purchasePrice = 2;
            cotton.openingQty = 100000;
            MfgRecipes::Recipe recipe;
            recipe.code = QStringLiteral("RCP-SHIRT");
            recipe.description = QStringLiteral("Shirt");
            recipe.ingredients = {{QStringLiteral("RM-COT"), 1, QStringLiteral("KG"), 2}};
            recipe.outputs = {{itemBySku(QStringLiteral("SKU-1")), QStringLiteral("Item 1"), 1, QStringLiteral("pcs"), 100}};
            QVariantMap dish{{QStringLiteral("name"), QStringLiteral("Kacchi")},
                             {QStringLiteral("sku"), QStringLiteral("DISH-1")},
                             {QStringLiteral("sale_price"), 250},
                             {QStringLiteral("is_active"), 1},
                             {QStringLiteral("item_type"), QStringLiteral("Menu")}};
            // The order matters: the material is saved before the recipe that names it, and the
            // chain stops at the first step that fails, so the error told is that step's.
            // restaurantOrder() finds the dish again by its SKU.
            if (!MfgMaterials::save(0, cotton, nullptr, &err) || !MfgRecipes::save(recipe, true, nullptr, &err)
                || data().addItem(dish, {}, &err) <= 0) {
                say(QStringLiteral("ERROR modules: %1").arg(err));
                return;
            }
        }
        // Outside the branch above, because both tills take restaurant orders and both read the
        // order table in their digest.
        Restaurant::RestaurantService::instance().ensureSchema();

        // A contract of 24 installments of 500 for one of this till's customers.
        EmiCalculator::Input terms;
        // Without a down payment or interest the whole 12000 is spread over 24 months, 12000 / 24
        // = 500 each. collectInstallment() takes 250 at a time, so the contract has room for 48
        // collections, from whichever till they come.
        terms.saleTotal = 12000;
        terms.installmentCount = 24;
        terms.firstDueDate = QDate::currentDate().addMonths(1);
        const EmiCalculator::ScheduleResult plan = EmiCalculator::generate(terms);
        // The first customer seed() made on this till, so the seed has to have asked for at least
        // one.
        const QString customer = QStringLiteral("CUS-%1-1").arg(m_device);
        // The sums come from the same plan as the schedule lines below, so header and lines agree.
        // Nothing is paid yet, so what is outstanding starts equal to the total obligation.
        const QVariantMap header{{QStringLiteral("customer_id"), customer},
                                 {QStringLiteral("customer_name"), QStringLiteral("Customer ") + customer},
                                 {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
                                 {QStringLiteral("sale_total"), terms.saleTotal},
                                 {QStringLiteral("down_payment"), 0},
                                 {QStringLiteral("financed_principal"), plan.financedPrincipal},
                                 {QStringLiteral("interest_method"), QStringLiteral("None")},
                                 {QStringLiteral("annual_rate"), 0},
                                 {QStringLiteral("installment_count"), terms.installmentCount},
                                 {QStringLiteral("payment_frequency"), QStringLiteral("Monthly")},
                                 {QStringLiteral("total_interest"), plan.totalInterest},
                                 {QStringLiteral("total_obligation"), plan.totalPayable},
                                 {QStringLiteral("outstanding"), plan.totalPayable},
                                 {QStringLiteral("amount_paid"), 0},
                                 {QStringLiteral("contract_start_date"), QDate::currentDate().toString(Qt::ISODate)},
                                 {QStringLiteral("first_due_date"), terms.firstDueDate.toString(Qt::ISODate)},
                                 {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                                 {QStringLiteral("down_payment_account_id"), 0},
                                 {QStringLiteral("items_json"), QStringLiteral("[{\"item\":\"TV\"}]")}};
        // The plan's lines are passed on figure for figure, one row for each installment, keyed by
        // the sequence number that the digest also sorts by.
        QList<QVariantMap> lines;
        for (const EmiCalculator::InstallmentLine& l : plan.lines)
            lines.append({{QStringLiteral("sequence_no"), l.sequence},
                          {QStringLiteral("due_date"), l.dueDate.toString(Qt::ISODate)},
                          {QStringLiteral("opening_principal"), l.openingPrincipal},
                          {QStringLiteral("principal_due"), l.principalDue},
                          {QStringLiteral("interest_due"), l.interestDue},
                          {QStringLiteral("amount_due"), l.amountDue},
                          {QStringLiteral("closing_principal"), l.closingPrincipal}});
        // Making the contract and confirming it are two steps, and confirming needs the id the
        // first one gave. If the first fails the member stays empty, and collectInstallment() then
        // makes nothing.
        m_contract = data().createInstallmentContract(header, lines, &err);
        if (m_contract.isEmpty() || !data().confirmInstallmentContract(m_contract, &err)) {
            say(QStringLiteral("ERROR modules contract: %1").arg(err));
            return;
        }

        // A bank loan paid into the cash account, repaid month by month.
        LoanService::LoanInput loan;
        // The lender's name carries the device, so the two tills' loans can be told apart in the
        // digest. repayLoan() pays back 1000 of principal at a time, so 60000 lasts for 60
        // repayments.
        loan.loanType = QStringLiteral("Bank Loan");
        loan.lenderName = QStringLiteral("Bank of till ") + m_device;
        loan.principal = 60000;
        loan.tenureMonths = 24;
        loan.loanDate = QDate::currentDate();
        loan.depositAccountId = cash;
        if (!LoanService::createLoan(loan, &m_loan, &err)) {
            say(QStringLiteral("ERROR modules loan: %1").arg(err));
            return;
        }

        // An employee of this till, paid month after month.
        HrEmployees::Terms job;
        // The joining date lies before January 2021, the first month paySalary() asks for, so the
        // employee is already in service in every month that is paid.
        job.department = QStringLiteral("Sales");
        job.designation = QStringLiteral("Cashier");
        job.joiningDate = QStringLiteral("2020-01-01");
        job.salary = 9000;
        const HrEmployees::Outcome hired =
            HrEmployees::create(QStringLiteral("Staff of till ") + m_device, QStringLiteral("01811000001"), job);
        if (!hired.ok) {
            say(QStringLiteral("ERROR modules employee: %1").arg(hired.text));
            return;
        }
        // Set after the check, so a till without an employee keeps an empty id and paySalary()
        // leaves at once.
        m_employee = hired.employeeId;
        say(QStringLiteral("OK modules"));
    }

    // One sync and what it left behind. "OK sync 1 0" with no error text after it is a run that
    // succeeded with nothing waiting. The error is put on one line, since the protocol reads an
    // answer as a line, and it comes last because it may hold spaces.
    void sync()
    {
        SyncManager& s = SyncManager::instance();
        const bool ok = syncOnce();
        say(QStringLiteral("OK sync %1 %2 %3").arg(ok ? 1 : 0).arg(waitingRows()).arg(s.lastSyncError().simplified()));
    }

    // Writes this till's state in a form that can be compared as text with the other till's. Rows
    // are named and sorted by identities that travel, such as document numbers, SKUs and sync ids,
    // since row ids are each database's own. Amounts are printed with a fixed number of decimals,
    // so sums that differ only in their last binary digits, such as 0.1 + 0.2 and 0.3, read the
    // same. A new table here needs both.
    void digest()
    {
        // The stock figures at the end are those of the current branch, so both tills have to
        // stand in their main branch.
        keepMainBranch();
        QJsonObject d;
        // For the sales below, a worked case of the unexplained part of the paid amount: a sale
        // with 103 paid at once and 10 collected later has paid 113. With postings of 103 and 10
        // on file the figure is 0.00. On a till where paid has reached 113 but the posting of 10
        // has not arrived it is 10.00, and the digests differ.
        const auto rows = [](const QString& sql) { return DeviceKit::rowsOf(sql); };
        // Every document's derived figures: total, paid, due, due discount, what its returns
        // took off, and what of its paid amount no posting or return explains (the same on
        // both tills only when every collection counted on both).
        d.insert(QStringLiteral("sales"),
                 rows(QStringLiteral("SELECT sale_id, printf('%.2f', total), printf('%.2f', paid), COALESCE(customer_id,''), "
                                     "printf('%.2f', total-paid-COALESCE(due_discount,0)), "
                                     "printf('%.2f', COALESCE(due_discount,0)), "
                                     "printf('%.2f', (SELECT COALESCE(SUM(sale_total_lowered),0) FROM sale_returns r "
                                     "WHERE r.sale_invoice=s.sale_id)), "
                                     "printf('%.2f', paid - (SELECT COALESCE(SUM(COALESCE(t.credit,0)-COALESCE(t.debit,0)),0) "
                                     "FROM account_transactions t WHERE (t.reference=s.sale_id OR t.reference LIKE s.sale_id || '-%') "
                                     "AND COALESCE(t.type,'') NOT LIKE '%Return%') + (SELECT COALESCE(SUM(sale_paid_lowered),0) "
                                     "FROM sale_returns r WHERE r.sale_invoice=s.sale_id) - (SELECT COALESCE(SUM(paid_part),0) "
                                     "FROM due_settlements d WHERE d.document_id=s.sale_id AND d.document_type='sale')), "
                                     "printf('%.2f', COALESCE(advance_applied,0)) "
                                     "FROM sales s ORDER BY sale_id")));
        // What the due collections settled beyond their postings, record by record.
        d.insert(QStringLiteral("due_settlements"),
                 rows(QStringLiteral("SELECT sync_uid, document_type, document_id, printf('%.2f', paid_part), "
                                     "printf('%.2f', discount_part), printf('%.2f', advance_part), source "
                                     "FROM due_settlements ORDER BY sync_uid")));
        d.insert(QStringLiteral("purchase_returns"),
                 rows(QStringLiteral("SELECT return_invoice, purchase_invoice, printf('%.2f', total_amount), "
                                     "printf('%.2f', COALESCE(purchase_paid_lowered,0)) FROM purchase_returns "
                                     "ORDER BY return_invoice")));
        // The cases are told by purchase, SKU and state. The RMA number is not part of the row, so
        // a difference in numbering alone does not show here.
        d.insert(QStringLiteral("rma_cases"),
                 rows(QStringLiteral("SELECT COALESCE(purchase_id,''), COALESCE(sku,''), COALESCE(customer_status,'') "
                                     "FROM rma_records ORDER BY purchase_id, sku, rma_date")));
        // The product is named through its SKU because item_id is a local row id. A line of two
        // pieces of item 3 ends in SKU-3, 2.000 and 103.00. The join drops a line whose product is
        // not on this till, so a product that failed to arrive shows up as a missing line.
        d.insert(QStringLiteral("sale_lines"),
                 rows(QStringLiteral("SELECT l.sale_id, i.sku, printf('%.3f', l.qty), printf('%.2f', l.unit_price) "
                                     "FROM sale_lines l JOIN items i ON i.id=l.item_id ORDER BY l.sale_id, i.sku")));
        d.insert(QStringLiteral("purchases"),
                 rows(QStringLiteral("SELECT purchase_id, printf('%.2f', total), printf('%.2f', paid), "
                                     "printf('%.2f', total-paid-COALESCE(due_discount,0)), "
                                     "printf('%.2f', COALESCE(due_discount,0)) FROM purchases "
                                     "ORDER BY purchase_id")));
        d.insert(QStringLiteral("sale_returns"),
                 rows(QStringLiteral("SELECT return_invoice, sale_invoice, printf('%.2f', total_amount) FROM sale_returns "
                                     "ORDER BY return_invoice")));
        // Deleted customers stay in the table with a deletion time. Leaving them out means that a
        // deletion which reached one till alone makes the two lists differ.
        d.insert(QStringLiteral("customers"),
                 rows(QStringLiteral("SELECT customer_id, name, phone FROM customers "
                                     "WHERE COALESCE(deleted_at,'')='' ORDER BY customer_id")));
        // Added up from the sales themselves and not from a stored balance. A sale of 206 with 103
        // paid and a discount of 2 counts as 101. Sales without a customer are left out.
        d.insert(QStringLiteral("customer_dues"),
                 rows(QStringLiteral("SELECT customer_id, printf('%.2f', SUM(total-paid-COALESCE(due_discount,0))) FROM sales "
                                     "WHERE COALESCE(customer_id,'')<>'' GROUP BY customer_id ORDER BY customer_id")));
        d.insert(QStringLiteral("supplier_dues"),
                 rows(QStringLiteral("SELECT supplier_id, printf('%.2f', SUM(total-paid)) FROM purchases "
                                     "GROUP BY supplier_id ORDER BY supplier_id")));
        // The money: every account's balance and every posting, named by their sync identities.
        d.insert(QStringLiteral("accounts"),
                 rows(QStringLiteral("SELECT firestore_id, name, printf('%.2f', balance) FROM accounts "
                                     "ORDER BY firestore_id")));
        // The left join keeps a posting whose account is not on this till and shows it with an
        // empty account, where a plain join would hide it.
        d.insert(QStringLiteral("postings"),
                 rows(QStringLiteral("SELECT t.firestore_id, COALESCE(a.firestore_id,''), t.type, t.reference, "
                                     "printf('%.2f', t.debit), printf('%.2f', t.credit) FROM account_transactions t "
                                     "LEFT JOIN accounts a ON a.id=t.account_id ORDER BY t.firestore_id")));
        // What the modules made: contracts with what was collected, loans with what was
        // repaid, salary slips, productions and restaurant orders.
        d.insert(QStringLiteral("installment_contracts"),
                 rows(QStringLiteral("SELECT contract_id, printf('%.2f', amount_paid), printf('%.2f', outstanding), status "
                                     "FROM installment_contracts ORDER BY contract_id")));
        // Payments are listed beside the contract totals above and the schedule below, so a
        // payment that arrived but was not counted, or was counted twice, shows as a difference in
        // one list and not in the other.
        d.insert(QStringLiteral("installment_payments"),
                 rows(QStringLiteral("SELECT payment_id, contract_id, printf('%.2f', amount), status FROM "
                                     "installment_payments ORDER BY payment_id")));
        d.insert(QStringLiteral("installment_schedule"),
                 rows(QStringLiteral("SELECT contract_id, sequence_no, printf('%.2f', amount_paid), status FROM "
                                     "installment_schedule ORDER BY contract_id, sequence_no")));
        // Payments hang on the loan's local id, which serves inside the subqueries and is not
        // printed. The loan itself is named by its sync id. The count stands beside the sum
        // because two payments of 500 and one of 1000 add up to the same principal.
        d.insert(QStringLiteral("loans"),
                 rows(QStringLiteral("SELECT l.sync_uid, l.lender_name, printf('%.2f', l.principal), "
                                     "(SELECT COUNT(*) FROM loan_payments p WHERE p.loan_id=l.id), "
                                     "printf('%.2f', (SELECT COALESCE(SUM(principal_amount),0) FROM loan_payments p "
                                     "WHERE p.loan_id=l.id)) FROM loans l ORDER BY l.sync_uid")));
        d.insert(QStringLiteral("salary_slips"),
                 rows(QStringLiteral("SELECT employee_id, month, printf('%.2f', net_salary), payment_status, "
                                     "payment_reference FROM hr_payroll ORDER BY employee_id, month")));
        d.insert(QStringLiteral("productions"),
                 rows(QStringLiteral("SELECT production_no, status, printf('%.2f', total_cost), printf('%.3f', accepted_qty) "
                                     "FROM mfg_productions ORDER BY production_no")));
        // The sale that came of the order is part of the row, so both tills have to agree on the
        // link as well as on the total.
        d.insert(QStringLiteral("restaurant_orders"),
                 rows(QStringLiteral("SELECT order_no, status, printf('%.2f', grand_total), COALESCE(sale_id,'') FROM "
                                     "rst_orders ORDER BY order_no")));
        // Stock is asked of the data layer item by item, so the digest shows the figure that
        // anyItem() and purchaseReturn() go by. An item that started with 500 and sold 2 reads
        // "SKU-1|498.000".
        QJsonArray stock;
        QSqlQuery q(data().database());
        q.exec(QStringLiteral("SELECT id, sku FROM items ORDER BY sku, id"));
        while (q.next())
            stock.append(QStringLiteral("%1|%2").arg(q.value(1).toString(),
                                                    QString::number(data().branchStock(q.value(0).toInt(),
                                                                                       data().currentBranchId()),
                                                                    'f', 3)));
        d.insert(QStringLiteral("stock"), stock);
        // The compact form has no line breaks, which keeps the whole digest to the single line the
        // protocol allows. endl also flushes, so the waiting reader gets it at once.
        out() << "DIGEST " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
    }

private:
    // Works in the main branch, as a one-branch shop does.
    static void keepMainBranch()
    {
        // A branch that is already chosen is left as it is; a value below 1 stands for no single
        // branch.
        if (data().currentBranchId() >= 1)
            return;
        // The context is refreshed after the change, so that it is read again with the new branch
        // in place.
        data().setCurrentBranchId(data().mainBranchId());
        BranchContext::instance().refreshBranches();
    }

    // The phone number is worked out from the id and takes no draw from the generator, so adding a
    // customer does not shift the run's later choices. The hash is cut to at most eight digits and
    // not padded.
    QString addCustomer(const QString& id)
    {
        const QString made = data().addCustomer({{QStringLiteral("customer_id"), id},
                                                 {QStringLiteral("name"), QStringLiteral("Customer ") + id},
                                                 {QStringLiteral("phone"), QStringLiteral("017%1").arg(qHash(id) % 100000000)}});
        // Ids made during ops() look like CUS-A-N1, those of the seed like CUS-A-1. The first kind
        // is remembered here for deleteCustomer() and kept out of sales by anyCustomer().
        if (!made.isEmpty() && id.contains(QLatin1String("-N")))
            m_fresh << made;
        return made;
    }

    // Picks among the customers of both tills that have reached this one, leaving out those added
    // during the work, since deleteCustomer() may remove them. SQLite's LIKE ignores the case of
    // Latin letters, so a device name must not begin with N or n: its seeded customers would be
    // left out too and the till could not sell.
    QString anyCustomer(QRandomGenerator& rng)
    {
        const QStringList ids = column(QStringLiteral("SELECT customer_id FROM customers WHERE COALESCE(deleted_at,'')='' "
                                                      "AND customer_id NOT LIKE '%-N%' ORDER BY customer_id"));
        return ids.isEmpty() ? QString() : ids.at(rng.bounded(int(ids.size())));
    }

    // Draws up to five times and takes the first product with enough stock, so it can return 0
    // although a suitable product exists. Callers treat 0 as nothing to do. The list goes by item
    // code and not by row id, since the two databases may number their rows differently.
    int anyItem(QRandomGenerator& rng, double atLeast)
    {
        const QStringList ids = column(QStringLiteral("SELECT id FROM items ORDER BY item_code"));
        for (int tries = 0; tries < 5 && !ids.isEmpty(); ++tries) {
            const int id = ids.at(rng.bounded(int(ids.size()))).toInt();
            if (data().branchStock(id, data().currentBranchId()) >= atLeast)
                return id;
        }
        return 0;
    }

    QString sale(QRandomGenerator& rng, QString* err)
    {
        // At most two pieces are sold below, so asking for three leaves at least one on the shelf
        // by this till's count. The other till may have sold from the same stock without this one
        // knowing yet.
        const int item = anyItem(rng, 3);
        const QString customer = anyCustomer(rng);
        if (item <= 0 || customer.isEmpty())
            return {};
        const double qty = 1 + rng.bounded(2);
        const double price = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
        const double total = qty * price;
        // Half of the sales are paid in full and the rest in part, rounded down to a whole amount:
        // one piece at 103 pays 51 and leaves 52 due. These dues are what payment() and
        // customerPayment() live on.
        const double paid = rng.bounded(2) ? total : std::floor(total / 2);
        // The paid amount is given twice: as the sale's own figure and as the sum to post to the
        // cash account. The digest compares the two, so they have to stay equal.
        const QVariantMap header{{QStringLiteral("customer_id"), customer},
                                 {QStringLiteral("customer_name"), QStringLiteral("Customer ") + customer},
                                 {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
                                 {QStringLiteral("sale_date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                 {QStringLiteral("subtotal"), total},
                                 {QStringLiteral("discount"), 0},
                                 {QStringLiteral("total"), total},
                                 {QStringLiteral("paid"), paid},
                                 {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                 {QStringLiteral("_cash_to_post"), paid},
                                 {QStringLiteral("_cash_account_id"), cashAccount()}};
        // A line that names its product by id only: the sale itself records the SKU the
        // other till finds the product by.
        const QVariantMap line{{QStringLiteral("item_id"), item},
                               {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_price"), price},
                               {QStringLiteral("line_total"), total},
                               {QStringLiteral("serial_no"), QString()}};
        return data().createSale(header, {line}, err);
    }

    QString purchase(QRandomGenerator& rng, QString* err)
    {
        // A purchase needs no stock to begin with, so any product whose stock has not fallen below
        // zero will do.
        const int item = anyItem(rng, 0);
        if (item <= 0)
            return {};
        const double qty = 1 + rng.bounded(3);
        const double cost = data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
        const double total = qty * cost;
        // The supplier is the one seed() made on the first till. The purchase is paid in full or
        // not at all, so some are left with the whole amount due.
        const QVariantMap header{{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                                 {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                                 {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
                                 {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
                                 {QStringLiteral("invoice_no"), QStringLiteral("RT-%1").arg(rng.bounded(100000))},
                                 {QStringLiteral("subtotal"), total},
                                 {QStringLiteral("discount"), 0},
                                 {QStringLiteral("total"), total},
                                 {QStringLiteral("paid"), rng.bounded(2) ? total : 0.0},
                                 {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        const QVariantMap line{{QStringLiteral("item_id"), item},
                               {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_cost"), cost},
                               {QStringLiteral("line_total"), total},
                               {QStringLiteral("serials"), QStringList()},
                               {QStringLiteral("bonus_qty"), 0}};
        return data().createPurchase(header, {line}, err);
    }

    // One unit of a sale of either till that has not been returned yet, whether or not
    // its own records have gone out.
    QString saleReturn(QRandomGenerator& rng, QString* err)
    {
        // Whether a sale has been returned is judged by this till's records. A return made on the
        // other till takes the sale off this list once a sync has brought it in.
        const QStringList open = column(QStringLiteral(
            "SELECT s.sale_id FROM sales s WHERE s.branch_id=? AND NOT EXISTS (SELECT 1 FROM sale_returns r "
            "WHERE r.sale_invoice=s.sale_id) ORDER BY s.sale_id"), {data().currentBranchId()});
        if (open.isEmpty())
            return {};
        const QString saleId = open.at(rng.bounded(int(open.size())));
        m_sales.removeAll(saleId);
        // One line is enough, because a single unit goes back. The price is read from the sale
        // line and not from the product, so the return is worth what the customer was charged.
        QSqlQuery q(data().database());
        q.prepare(QStringLiteral("SELECT item_id, item_name, unit_price FROM sale_lines WHERE sale_id=? LIMIT 1"));
        q.addBindValue(saleId);
        if (!q.exec() || !q.next())
            return {};
        const double price = q.value(2).toDouble();
        // The refund is 0 and no account is named, so no cash is handed out here: the return's
        // value is one unit's price, 103 for item 3.
        const QVariantMap header{{QStringLiteral("sale_invoice"), saleId},
                                 {QStringLiteral("customer_name"), QStringLiteral("Customer")},
                                 {QStringLiteral("total_amount"), price},
                                 {QStringLiteral("refund_amount"), 0},
                                 {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                                 {QStringLiteral("account_id"), 0}};
        const QVariantMap line{{QStringLiteral("item_id"), q.value(0)},
                               {QStringLiteral("item_name"), q.value(1)},
                               {QStringLiteral("qty"), 1},
                               {QStringLiteral("unit_price"), price},
                               {QStringLiteral("return_amount"), price},
                               {QStringLiteral("serial_no"), QString()}};
        // The values have been copied into the header and line by now. Ending the query first
        // matters because an open SELECT would still hold its read on the database while the
        // return is being written.
        q.finish();
        return data().createSaleReturn(header, {line}, err);
    }

    // Collects on one sale of either till and returns that sale's id, so several MADE lines may
    // name the same sale.
    QString payment(QRandomGenerator& rng, QString* err)
    {
        // Amounts are floating point, so a remainder below a cent, left by rounding, counts as
        // paid.
        const QStringList due = column(QStringLiteral("SELECT sale_id FROM sales WHERE total-paid>0.009 ORDER BY sale_id"));
        if (due.isEmpty())
            return {};
        const QString saleId = due.at(rng.bounded(int(due.size())));
        const double left = scalar(QStringLiteral("SELECT total-paid FROM sales WHERE sale_id=?"), {saleId}).toDouble();
        // With 52 left it takes 10, with 6 left it takes 6. The discount below is at most 3 and is
        // tried just when more than 3 would remain after the payment, so the two together stay
        // within what was left. Where less remains no draw is taken for it.
        const double amount = std::min(left, 10.0);
        // Now and then a little of what is left is let go: the discount is a record of its own.
        const double discount = left > amount + 3 && rng.bounded(3) == 0 ? 1.0 + rng.bounded(3) : 0.0;
        // Into the till's cash account, as the Sales list takes it: the collection's posting
        // travels on its own.
        return data().collectSaleDueWithPayment(saleId, amount, QStringLiteral("Cash"), discount, cashAccount(),
                                                QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), err)
            ? saleId
            : QString();
    }

    // A customer's payment (now and then with a discount) spread over the customer's open
    // invoices of either till, oldest first.
    QString customerPayment(QRandomGenerator& rng, QString* err)
    {
        // The payment is at most 24 and the discount at most 1, so a customer owing more than 30
        // can take both in full. The due is summed over the customer's sales in this branch, less
        // discounts already given.
        const QStringList owing = column(QStringLiteral(
            "SELECT customer_id FROM sales WHERE branch_id=? AND COALESCE(customer_id,'')<>'' "
            "GROUP BY customer_id HAVING SUM(total-paid-COALESCE(due_discount,0)) > 30 ORDER BY customer_id"),
            {data().currentBranchId()});
        if (owing.isEmpty())
            return {};
        const QString customer = owing.at(rng.bounded(int(owing.size())));
        const double amount = 5 + rng.bounded(20);
        const double discount = rng.bounded(2) ? 1.0 : 0.0;
        // The data layer spreads the amount over the invoices. The customer's id is returned, as
        // there is no single document to name.
        return data().collectCustomerDue(customer, amount, QStringLiteral("Cash"), err, discount, QString(),
                                         cashAccount())
            ? customer
            : QString();
    }

    // One unit back to the supplier from a purchase this till made and has not returned from.
    QString purchaseReturn(QString* err)
    {
        // Goes through this till's purchases in the order they were made and stops at the first
        // one it can return from. No draw is taken, which is why it has no generator. The list is
        // not shortened after a return; the lookup below passes over those already done.
        for (const QString& purchaseId : std::as_const(m_purchases)) {
            if (scalar(QStringLiteral("SELECT 1 FROM purchase_returns WHERE purchase_invoice=?"), {purchaseId}).isValid())
                continue;
            QSqlQuery q(data().database());
            q.prepare(QStringLiteral("SELECT item_id, item_name, unit_cost, qty FROM purchase_lines WHERE purchase_id=? "
                                     "LIMIT 1"));
            q.addBindValue(purchaseId);
            if (!q.exec() || !q.next())
                continue;
            // Read out before the query is finished, as the header and line still need them.
            const int item = q.value(0).toInt();
            const double cost = q.value(2).toDouble();
            // The goods must still be here: a purchase whose pieces have since been sold, by this
            // till or by a sale that came in from the other, is passed over and the next one is
            // tried.
            if (q.value(3).toDouble() < 1 || data().branchStock(item, data().currentBranchId()) < 1)
                continue;
            // As with a sale return, no money changes hands. The value is the cost of one unit on
            // the purchase line, 63 for item 3.
            const QVariantMap header{{QStringLiteral("purchase_invoice"), purchaseId},
                                     {QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                                     {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                                     {QStringLiteral("total_amount"), cost},
                                     {QStringLiteral("refund_amount"), 0},
                                     {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                                     {QStringLiteral("account_id"), 0}};
            const QVariantMap line{{QStringLiteral("item_id"), item},
                                   {QStringLiteral("item_name"), q.value(1)},
                                   {QStringLiteral("qty"), 1},
                                   {QStringLiteral("unit_cost"), cost},
                                   {QStringLiteral("return_amount"), cost},
                                   {QStringLiteral("serial_no"), QString()}};
            q.finish();
            return data().createPurchaseReturn(header, {line}, err);
        }
        return {};
    }

    // An RMA case against a purchase of either till, for one unit of its first line.
    QString rmaCase(QRandomGenerator& rng, QString* err)
    {
        // Unlike a return to the supplier, a case can be opened on a purchase of the other till
        // once it has arrived, and more than once on the same purchase.
        const QStringList purchases = column(QStringLiteral("SELECT purchase_id FROM purchases WHERE branch_id=? "
                                                            "ORDER BY purchase_id"),
                                             {data().currentBranchId()});
        if (purchases.isEmpty())
            return {};
        const QString purchaseId = purchases.at(rng.bounded(int(purchases.size())));
        // The product is joined in for its SKU, which the digest uses to tell the cases apart. A
        // purchase whose product is not on this till gives no row and so no case.
        QSqlQuery q(data().database());
        q.prepare(QStringLiteral("SELECT l.item_id, l.item_name, i.sku FROM purchase_lines l JOIN items i ON i.id=l.item_id "
                                 "WHERE l.purchase_id=? ORDER BY l.id LIMIT 1"));
        q.addBindValue(purchaseId);
        if (!q.exec() || !q.next())
            return {};
        RmaEntry::CaseInput in;
        in.itemId = q.value(0).toInt();
        in.caseRow = {{QStringLiteral("rma_date"), QDate::currentDate().toString(Qt::ISODate)},
                      {QStringLiteral("item_id"), q.value(0)},
                      {QStringLiteral("item_name"), q.value(1)},
                      {QStringLiteral("sku"), q.value(2)},
                      {QStringLiteral("reason"), QStringLiteral("No power")},
                      {QStringLiteral("customer_status"), QStringLiteral("Pending")},
                      {QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                      {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                      {QStringLiteral("purchase_id"), purchaseId}};
        q.finish();
        // saveCase() is given no place for an error text, so on failure the data layer's last
        // error is fetched for ops() to report.
        RmaEntry::SaveResult result;
        if (!RmaEntry::saveCase(in, &result)) {
            *err = data().lastError();
            return {};
        }
        return result.rmaNo;
    }

    // Changes just the customers whose id carries this till's name, those added during the work
    // included. With different device names the two tills do not edit the same customer, so the
    // digest does not depend on which of two edits wins.
    QString editCustomer(QRandomGenerator& rng, QString* err)
    {
        const QStringList own = column(QStringLiteral("SELECT customer_id FROM customers WHERE customer_id LIKE ? "
                                                      "AND COALESCE(deleted_at,'')='' ORDER BY customer_id"),
                                       {QStringLiteral("CUS-%1-%").arg(m_device)});
        if (own.isEmpty())
            return {};
        const QString id = own.at(rng.bounded(int(own.size())));
        // The counter makes every edit's name new ("Customer CUS-A-1 v3"), so each edit is a real
        // change to send and the digest shows whether the latest one arrived.
        const QVariantMap edit{{QStringLiteral("customer_id"), id},
                               {QStringLiteral("name"), QStringLiteral("Customer %1 v%2").arg(id).arg(++m_edits)},
                               {QStringLiteral("phone"), QStringLiteral("018%1").arg(rng.bounded(10000000))}};
        if (data().updateCustomer(id, edit))
            return id;
        *err = data().lastError();
        return {};
    }

    // Finds the account by its name in the current branch and takes the oldest if there are
    // several. Gives 0 when there is none yet, which modules() checks before it starts.
    int cashAccount() const
    {
        return scalar(QStringLiteral("SELECT id FROM accounts WHERE name='Cash' AND branch_id=? ORDER BY id LIMIT 1"),
                      {data().currentBranchId()})
            .toInt();
    }

    // Products are looked up by SKU because the row id may differ between the tills. 0 means the
    // product has not reached this one.
    static int itemBySku(const QString& sku)
    {
        return scalar(QStringLiteral("SELECT id FROM items WHERE sku=? ORDER BY id LIMIT 1"), {sku}).toInt();
    }

    // An installment of this till's contract or, once it has arrived, of the other till's:
    // both tills collect on both contracts, each without the other's latest payments.
    QString collectInstallment(QString* err)
    {
        if (m_contract.isEmpty())
            return {};
        // Contracts that are no longer active drop out of the list. With two left the counter
        // takes them in turn: 0 the first, 1 the second, 2 the first again. With none left this
        // till's own contract is tried, and the data layer's answer decides whether it counts as
        // made or refused.
        const QStringList contracts = column(QStringLiteral("SELECT contract_id FROM installment_contracts WHERE "
                                                            "status IN ('Active','Overdue') AND branch_id=? "
                                                            "ORDER BY contract_id"),
                                             {data().currentBranchId()});
        // In turn, not at random: the run's other choices stay those of its seed.
        const QString contract = contracts.isEmpty() ? m_contract : contracts.at(m_collections++ % contracts.size());
        // Filled by the collection and returned as the id on the MADE line. The 250 taken is half
        // of one 500 installment, so a schedule line can stand partly paid when the tills sync.
        QString payment;
        // Each collection is its own request, as the installment page keys them.
        return data().collectInstallmentPayment(contract, 250, QStringLiteral("Cash"), cashAccount(), QString(),
                                                QString(), err, &payment, QUuid::createUuid().toString())
            ? payment
            : QString();
    }

    QString repayLoan(QString* err)
    {
        // Loans are repaid just by the till that took them, as the id held here is the one
        // createLoan() gave on this database.
        if (m_loan <= 0)
            return {};
        LoanService::RepaymentInput pay;
        pay.loanId = m_loan;
        pay.accountId = cashAccount();
        // Total and principal are the same 1000, so the payment carries no interest and the
        // digest's principal sum grows by 1000 with each one.
        pay.principal = 1000;
        pay.total = 1000;
        pay.date = QDate::currentDate();
        int paymentId = 0;
        return LoanService::addRepayment(pay, &paymentId, err) ? QString::number(paymentId) : QString();
    }

    // The next month of this till's employee, generated and paid out of the cash account.
    QString paySalary(QString* err)
    {
        if (m_employee.isEmpty())
            return {};
        // Counts months from January 2021: 0 gives 2021-01 and 13 gives 2022-02. The counter moves
        // on even when the steps below fail, so a refused month is not tried again.
        const QString month = QDate(2021, 1, 1).addMonths(m_salaryMonths++).toString(QStringLiteral("yyyy-MM"));
        // Just this one employee is asked for, so anything but one new slip is taken as a refusal.
        // That includes a run that went well but made nothing.
        const HrPayroll::Generated run = HrPayroll::generate(month, {m_employee});
        if (!run.ok || run.created != 1) {
            *err = run.text + run.failed.join(QStringLiteral("; "));
            return {};
        }
        // The generate step reports a count and not an id, so the slip is looked up by employee
        // and month before it can be paid.
        const int slip = HrPayroll::slipFor(m_employee, month).value(QStringLiteral("id")).toInt();
        const HrPayroll::Paid paid = HrPayroll::pay({slip, cashAccount(), QStringLiteral("Cash"), QString()});
        if (!paid.ok) {
            *err = paid.text;
            return {};
        }
        // The employee and month name the slip, as they do in the digest: the id is the
        // employee's, an underscore and 2021-01.
        return m_employee + QLatin1Char('_') + month;
    }

    QString produce(QRandomGenerator& rng, QString* err)
    {
        // Both the product and the recipe have to be here. On the till that did not set the shop
        // up they arrive by sync, and until then this counts as refused without a message.
        const int shirt = itemBySku(QStringLiteral("SKU-1"));
        if (shirt <= 0 || !scalar(QStringLiteral("SELECT 1 FROM mfg_recipes WHERE recipe_code='RCP-SHIRT'")).isValid())
            return {};
        MfgProductions::Save run;
        // Taken from the production series of this database just before the run is saved.
        run.run.number = MfgNumbers::next(data().database(), MfgNumbers::Series::Production);
        run.run.date = QDate::currentDate().toString(Qt::ISODate);
        run.run.recipeCode = QStringLiteral("RCP-SHIRT");
        run.run.labourCost = 10;
        run.run.otherCost = 5;
        run.run.otherCostMethod = QStringLiteral("Cash");
        run.run.otherCostAccountId = cashAccount();
        // One to three shirts, with the same number of units of cotton, as the recipe in modules()
        // says. The material and the output share this one figure and have to change together.
        const double made = 1 + rng.bounded(3);
        run.run.materials = {{QStringLiteral("RM-COT"), made, 2}};
        run.run.outputs = {{shirt, QStringLiteral("Item 1"), made, QStringLiteral("pcs"), 100}};
        run.finalize = true;
        QString number;
        return MfgProductions::save(run, nullptr, &number, err) ? number : QString();
    }

    // Takes an order from placing to payment in one go. The service knows it by a row id while it
    // is worked on; the order number is what is returned, since that is what the digest compares.
    QString restaurantOrder(QString* err)
    {
        const int dish = itemBySku(QStringLiteral("DISH-1"));
        if (dish <= 0)
            return {};
        Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
        const int order = rst.placeOrder({{QStringLiteral("order_type"), QStringLiteral("Takeaway")}},
                                         {{{QStringLiteral("item_id"), dish},
                                           {QStringLiteral("name"), QStringLiteral("Kacchi")},
                                           {QStringLiteral("qty"), 1},
                                           {QStringLiteral("unit_price"), 250}}},
                                         err);
        if (order <= 0)
            return {};
        // Read back from the order and not taken to be the dish's 250, so the amount paid is the
        // total the service itself worked out.
        const double total = rst.orderById(order).value(QStringLiteral("grand_total")).toDouble();
        if (rst.completeOrder(order, total, QStringLiteral("Cash"), err, cashAccount()).isEmpty())
            return {};
        return rst.orderById(order).value(QStringLiteral("order_no")).toString();
    }

    // A customer this till added during its work and never sold to.
    QString deleteCustomer(QString* err)
    {
        // A customer is taken off the list before the deletion is tried, so one that is refused is
        // not tried again and the next takes its turn. If all are refused the last reason is left
        // for ops(); if the list was empty there is none.
        while (!m_fresh.isEmpty()) {
            const QString id = m_fresh.takeFirst();
            if (data().deleteCustomer(id))
                return id;
            *err = data().lastError();
        }
        return {};
    }

    // Part of the ids of customers and of the names of the lender and employee, so it has to
    // differ between the tills of one test.
    QString m_device;
    QString m_contract;
    // 0 until modules() has taken the loan; the empty contract and employee ids mean the same for
    // theirs.
    int m_loan = 0;
    QString m_employee;
    int m_salaryMonths = 0;
    QStringList m_sales; // the sales this till made, not returned yet
    QStringList m_purchases; // the purchases this till made
    int m_collections = 0;   // installments collected, to take the contracts in turn
    // Customers added during ops() and not yet deleted, oldest first.
    QStringList m_fresh;
    int m_newCustomers = 0;
    int m_edits = 0;
};

} // namespace

// Sets the till up and then answers commands until "quit" or the end of input. The set-up goes
// from the outside in: sign-in, local database, device code, main branch, sync engine. Each step
// uses what the one before it gave. A step that fails ends the process with its own code: 2 too
// few arguments, 3 login, 4 database or sync, 5 device code, 6 branch list, 7 the local branch.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program's own name counts as the first argument, so five means all four were given.
    if (args.size() < 5)
        return 2;
    const QString device = args.at(4);

    // Made before the singletons below are first used, so that they find the private folders and
    // settings. It lives until main() returns.
    TestEnvironment env;
    // Every new file of this device (the first one, the business's at sign-in) starts from
    // the copy an earlier device program of this build kept.
    ReadyDatabases::installForEveryOpen();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(args.at(1), 10000, QString());
    if (!api.login(args.at(2), args.at(3))) {
        say(QStringLiteral("ERROR login ") + api.lastError());
        return 3;
    }
    // The first business of the account is taken, so both tills reach the same one when they sign
    // in with the same account and the server lists its businesses in the same order.
    const QString business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
    // The database has to be open before the sync manager starts, and the order of the two
    // conditions keeps it so.
    if (SyncFixture::open(true).mainBranch <= 0 || !SyncManager::instance().initialize())
        return 4;
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"), business,
                                       QStringLiteral("php_api"), false);
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business;
    // Built from the device name alone, so the same till keeps its identity towards the server
    // from one run to the next.
    session.deviceId = QStringLiteral("till-") + device;
    api.setDeviceUuid(session.deviceId);
    // Document numbers carry the code the server gives this device.
    QString code;
    // The code is adopted before the first document is made. A number drawn earlier would not
    // carry it and might equal one drawn on the other till.
    if (!api.registerDevice(business.toLongLong(), QStringLiteral("Till ") + device, QStringLiteral("linux"), &code)
        || !DatabaseManager::adoptAssignedDeviceCode(business, code)) {
        say(QStringLiteral("ERROR device code ") + api.lastError());
        return 5;
    }
    // The till's main branch is the business's main branch on the server, as the set-up of
    // a real till makes it: the same code and uuid on both tills.
    QList<QVariantMap> branches;
    if (!api.listBranches(business.toLongLong(), &branches) || branches.isEmpty()) {
        say(QStringLiteral("ERROR branches ") + api.lastError());
        return 6;
    }
    // The first branch serves when none is marked as the main one; a marked one replaces it.
    QVariantMap serverMain = branches.first();
    for (const QVariantMap& b : std::as_const(branches)) {
        if (b.value(QStringLiteral("is_main")).toBool())
            serverMain = b;
    }
    // The branch's identity may come under either of two keys, and the more specific one is asked
    // first.
    QString uuid = serverMain.value(QStringLiteral("branch_uuid")).toString();
    if (uuid.isEmpty())
        uuid = serverMain.value(QStringLiteral("uuid")).toString();
    // The existing local branch is given the server's code and uuid instead of a second branch
    // being added, so rows that already point to its local id stay valid.
    if (!exec(QStringLiteral("UPDATE branches SET code=?, branch_uuid=? WHERE id=?"),
              {serverMain.value(QStringLiteral("code")).toString().toUpper(), uuid, data().mainBranchId()})) {
        say(QStringLiteral("ERROR branch uuid"));
        return 7;
    }
    // The table was changed by plain SQL, so the context has to be told to read it again.
    BranchContext::instance().refreshBranches();
    // The shop's owner works the till: every module's rights.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), data().mainBranchId());
    // The pull engine and what applies the pulled records are put in place before the first
    // command, as "ops" may sync at any moment.
    SyncManager& sync = SyncManager::instance();
    sync.installPullEngine();
    PullApply::installCore();
    installPullAppliersDocuments();

    Till till(device);
    QTextStream in(stdin);
    // Tells the other side that the set-up is done and commands may be sent. Until then the lines
    // it can get are errors, followed by the end of the process.
    say(QStringLiteral("READY ") + DatabaseManager::numberingDeviceTag());
    QString line;
    // Also ends when the input is closed, so the till does not stay behind if the program driving
    // it goes away without sending "quit".
    while (in.readLineInto(&line)) {
        // A word that is left out reads as 0 in the commands below: "seed" alone makes nothing but
        // still answers, and "ops" without a seed uses seed 0.
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString command = words.first();
        if (command == QLatin1String("seed")) {
            till.seed(words.value(1).toInt(), words.value(2).toInt());
        } else if (command == QLatin1String("modules")) {
            // "modules shop" is for the till that was seeded with items; without that word the
            // till makes just its own contract, loan and employee.
            till.modules(words.value(1) == QLatin1String("shop"));
        } else if (command == QLatin1String("ops")) {
            till.ops(words.value(1).toInt(), words.value(2).toUInt());
        } else if (command == QLatin1String("sync")) {
            till.sync();
        } else if (command == QLatin1String("types")) {
            // Every record type this till's work queued.
            say(QStringLiteral("TYPES ")
                + column(QStringLiteral("SELECT DISTINCT record_type FROM sync_outbox ORDER BY record_type"))
                      .join(QLatin1Char(',')));
        } else if (command == QLatin1String("digest")) {
            till.digest();
        } else if (command == QLatin1String("quit")) {
            break;
        } else {
            // An unknown command is answered too, so the side that waits for a line is not left
            // hanging, and the till goes on with the next one.
            say(QStringLiteral("ERROR unknown command ") + command);
        }
    }
    return 0;
}
