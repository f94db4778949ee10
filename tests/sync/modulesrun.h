#pragma once

// Three devices of one pharmacy that also runs a kitchen, a workshop, its staff's pay, a bank
// loan and installment sales (shopdevice processes on their own data folders) against one
// stand-in: the owner's, the owner's second device in the back office and a cashier's, each
// doing only what its role may, through the calls the windows make, in a random order drawn
// from a seed. Medicines bought in batches, sold first to expire first, taken back (sellable
// or damaged) on the pharmacy's Returns tab and on the return form, exchanged when expired,
// marked damaged; salaries generated and paid, salary advances; a loan taken and repaid, a
// repayment deleted; installment contracts, their collections and reversals; productions
// finished and reversed; restaurant orders (a dish's quantity changed while its order is
// merged or split elsewhere); each made online or while the server is out of
// reach, with changes of two devices to one record made apart on purpose (a slip paid on two
// devices, a batch's last units sold on two, a loan repaid and a contract collected on two),
// the owner's choice of a listed meeting, restarts and syncs in random order; and the undos the
// pages offer (an advance, a repayment or a loan deleted, a slip cancelled and generated again, a
// leave removed and recorded again, a day's attendance marked again, a collection, a production
// or a stock adjustment reversed, an expiry exchange cancelled where it was made) on any device
// that holds the record, the same undo on two devices apart, a loan deleted while another device
// repays it, and a slip paid on one device while another cancels it (and at times generates
// and pays the month again).
//
// After every sync on every device: every module's stored figures are what its records there
// make (modcheck), sales' and purchases' what theirs make (check), every product's stock the
// sum of its movements (stockcheck), the balance sheet's balancing equity the openings recorded
// (sheetcheck; syncchecks.h), and the sync ended within its bound of requests (counted by the
// server, the pharmacy's own included). At the end of each day, all three synced in turn until
// quiet: nothing held aside, parked, dead or unsent, nothing of the modules waiting to go out; each module's figures, the documents, what their lines cost, the
// stock and the money per account the same on every device the role is served them; the server's copies of the
// loans, contracts, slips and orders stating the devices' figures; and every meeting of two
// devices listed on every device served it, as many times as it was met, no more.
//
// Shared by the suite's short fixed set and the benchmark's long run. A new kind of step is a
// new entry in Step and the roles that may take it in mayTake() (modulessteps.h), and a case
// in Run::act(); the checks of the end of a day are DayChecks' (modulesdaychecks.h).

#include "modulesdaychecks.h"
#include "modulesjoin.h"
#include "modulesorderdraws.h"
#include "modulessteps.h"
#include "shoptill.h"
#include "syncchecks.h"
#include "support/cloudstandin.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace ModulesRun {

class Run : public DayChecks
{
public:
    explicit Run(const QString& standinProgram)
        : DayChecks(standinProgram)
    {
    }

    bool start(QString* error)
    {
        if (!m_standin.start()) {
            *error = m_standin.errorString();
            return false;
        }
        if (!m_folders.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        if (qEnvironmentVariableIsSet("ORVANE_KEEP_DEVICES")) {
            m_folders.setAutoRemove(false);
            qInfo().noquote() << "devices' folders kept in" << m_folders.path();
        }
        m_devices.reserve(4); // the joining till's comes last, between steps
        const std::pair<Role, const char*> made[] = {{Role::Owner, "owner"}, {Role::Office, "office"}, {Role::Cashier, "cashier"}};
        for (const auto& [role, name] : made)
            m_devices.push_back({role, std::make_unique<ShopTill>(m_standin.baseUrl(), m_folders.filePath(QLatin1String(name)),
                                                                  QLatin1String(name))});
        for (Device& d : m_devices) {
            if (!d.till->start(error))
                return false;
        }
        QStringList ownerSetup{
            QStringLiteral("setup owner@modules.test password1 Corner_Pharmacy 01711000000 Mirpur_Road en Pharmacy"),
            QStringLiteral("stock 10"),
            QStringLiteral("customer CUS-2 Rahim"),
            QStringLiteral("fund 500000"),
            QStringLiteral("newmedicine NAPA 20"),
            QStringLiteral("newmedicine SECLO 30"),
            QStringLiteral("phbuy NAPA NA-0 20 10 400"),
            QStringLiteral("phbuy SECLO SE-0 20 18 400"),
            QStringLiteral("dish DISH 250"),
            QStringLiteral("dish TEA 20"),
            QStringLiteral("mfgsetup"),
            QStringLiteral("staff Karim"),
            QStringLiteral("hire cashier@modules.test password1 cashier rina"),
            QStringLiteral("sync"),
        };
        if (midDay.on) {
            ownerSetup.insert(1, QStringLiteral("use main"));
            ownerSetup.insert(1, QStringLiteral("branch Station STN"));
        }
        for (const QString& command : ownerSetup) {
            if (!need(owner(), command, error))
                return false;
        }
        return need(office(), QStringLiteral("signin owner@modules.test password1"), error)
            && need(cashier(), QStringLiteral("signin cashier@modules.test password1"), error) && settle(error);
    }

    // One day of `steps` steps drawn from `seed`; false with the seed, what went wrong and
    // the steps so far in `error`.
    bool sequence(quint32 seed, int steps, QString* error)
    {
        QRandomGenerator rng(seed);
        m_log.clear();
        if (!warehouseStockForDay(seed, error))
            return false;
        if (m_warehouseStock)
            ++m_warehouseDays;
        m_apartCount = 0;
        m_chosenCount = 0;
        m_oversoldBack = 0;
        sheets.today = false;
        midDay.startDay(seed);
        for (int i = 0; i < steps; ++i) {
            if (midDay.joinsNow() && !m_down && !joinTill(error)) {
                *error = QStringLiteral("seed %1, before step %2: %3\n%4").arg(seed).arg(i + 1).arg(*error, m_log.join(QLatin1Char('\n')));
                return false;
            }
            const Step drawn = Step(rng.bounded(int(Step::Count)));
            const Step s = leftOut.contains(drawn) ? Step::Sync : drawn;
            m_log << QStringLiteral("-- step %1: %2").arg(i + 1).arg(QLatin1String(stepName(s)));
            QString why;
            if (!step(s, rng, &why)) {
                *error = QStringLiteral("seed %1, step %2 (%3): %4\n%5")
                             .arg(seed)
                             .arg(i + 1)
                             .arg(QLatin1String(stepName(s)), why, m_log.join(QLatin1Char('\n')));
                return false;
            }
        }
        QString why;
        if (!settle(&why)) {
            *error = QStringLiteral("seed %1, at the end: %2\n%3").arg(seed).arg(why, m_log.join(QLatin1Char('\n')));
            return false;
        }
        return true;
    }

    // Days kept with warehouse stock and without it, in spells of this many days (the days of
    // seed s keep it when (s / spell) is odd, keptWarehouseStock()); 0: never. The owner
    // switches it on at the start of the first day of a spell; a shop keeps it from then on,
    // so a day without it after one with it is another shop's.
    int warehouseSpell = 0;
    static bool keptWarehouseStock(quint32 seed, int spell) { return spell > 0 && (seed / quint32(spell)) % 2 == 1; }
    bool keepsWarehouseStock() const { return m_warehouseStock; }
    // Days of this run that kept warehouse stock.
    int warehouseDays() const { return m_warehouseDays; }

    int changesMadeApart() const { return m_apartCount; }
    int conflictsChosen() const { return m_chosenCount; }
    // Returns and exchanges made of a sale that took a batch some device knows was oversold.
    int oversoldTakenBack() const { return m_oversoldBack; }
    QString steps() const { return m_log.join(QLatin1Char('\n')); }
    int mostRequests() const { return m_mostRequests; }
    int syncs() const { return m_syncs; }
    qint64 requests() const { return m_requests; }
    // (Records are picked in the order each device holds them, so a seed draws the same day
    // again, but for what the clock gives: a time-ordered number, a month.)
    // Every meeting listed on every device, counted once a device: entries checked at the ends
    // of the days since the devices were set up.
    int meetingsListed() const { return m_listedSeen; }
    // Meetings made apart on purpose since the devices were set up (a slip paid twice, a batch
    // oversold, a bill met by a cancel), each found listed on every device served it.
    int meetingsMet() const { return m_metCount; }
    QSet<Step> leftOut;
    MidDay midDay;
    // A balance sheet that does not stand on the openings after a sync fails the day; when not
    // strict (sheets.strict), the days it happens on are only counted (the first kept), so the
    // rest is exercised.
    SyncChecks::SheetDays sheets;
    int sheetsDiffer() const { return sheets.days; }
    QString firstSheetDifference() const { return sheets.first; }

    // All three synced in turn until none has anything to send, then every check of the end
    // of a day.
    bool settle(QString* error)
    {
        m_standin.clearFaults();
        m_down = false;
        QStringList last;
        for (int round = 0; round < 3; ++round) {
            last.clear();
            for (Device& d : m_devices) {
                const QString line = syncLine(d, error);
                if (line.isEmpty() || !checked(d, error))
                    return false;
                last << d.name() + QStringLiteral(": ") + line;
            }
        }
        for (const QString& line : std::as_const(last)) {
            if (line.section(QLatin1Char(' '), 3, 3) != QLatin1String("1")
                || line.section(QLatin1Char(' '), 4, 4) != QLatin1String("0")) {
                *error = QStringLiteral("not settled: ") + last.join(QStringLiteral("; "));
                return false;
            }
        }
        return nothingHeld(error) && sameEverywhere(error) && undoneAlike(error) && meetingsListedOnce(error)
            && serverAgrees(error);
    }

private:
    // On the first day of a spell the owner switches warehouse stock on, on her device, as the
    // settings page saves it, with stock and sizes already held; the others take it at their
    // next sync, whatever they do before.
    bool warehouseStockForDay(quint32 seed, QString* error)
    {
        if (m_warehouseStock || !keptWarehouseStock(seed, warehouseSpell))
            return true;
        m_log << QStringLiteral("-- the owner switches warehouse stock on");
        if (!need(owner(), QStringLiteral("warehousestock on"), error))
            return false;
        m_warehouseStock = true;
        return true;
    }

    static bool need(ShopTill& d, const QString& command, QString* error)
    {
        QString why;
        if (!d.ask(command, &why).isEmpty())
            return true;
        *error = d.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return false;
    }

    Device& deviceOf(ShopTill& t)
    {
        for (Device& d : m_devices) {
            if (d.till.get() == &t)
                return d;
        }
        return m_devices.front();
    }

    // ---- checks --------------------------------------------------------------------------

    bool joinTill(QString* error)
    {
        m_log << QStringLiteral("-- a till of the owner's joins");
        Device* joiner = midDay.join(m_devices, m_standin.baseUrl(), m_folders.filePath(QStringLiteral("joiner")), error);
        return joiner && syncOn(*joiner, error);
    }

    // One Sync Now, the requests it made counted by the server; its answer, empty on failure.
    QString syncLine(Device& d, QString* error)
    {
        // Looking at Station through the push, the records it sends made in the main branch.
        const bool elsewhere = !m_down && midDay.switchesBeforePush(d);
        if (elsewhere) {
            ++midDay.switches;
            m_log << d.name() + QStringLiteral(" looks at Station");
            if (!need(*d.till, QStringLiteral("use STN"), error))
                return {};
        }
        m_standin.clearJournal();
        QString why;
        const QString line = d.till->ask(QStringLiteral("sync"), &why);
        if (elsewhere && !need(*d.till, QStringLiteral("use main"), error))
            return {};
        m_log << d.name() + QStringLiteral(" sync -> ") + (line.isEmpty() ? why : line);
        if (line.isEmpty()) {
            *error = d.name() + QStringLiteral(" sync: ") + why;
            return {};
        }
        int made = 0;
        for (const QJsonValue& entry : m_standin.journal()) {
            if (entry[QStringLiteral("path")].toString().startsWith(QLatin1String("/v1/businesses/")))
                ++made;
        }
        // A look at the file after every sync, for a failing day (ORVANE_MODULES_WATCH=<select>).
        if (const QString watch = qEnvironmentVariable("ORVANE_MODULES_WATCH"); !watch.isEmpty())
            m_log << d.name() + QStringLiteral(" watch -> ") + compactJson(rowsOn(*d.till, watch));
        m_lastRequests = made;
        m_requests += made;
        m_mostRequests = std::max(m_mostRequests, made);
        return line;
    }

    // After a sync: every figure is what its records make, stock its movements' (a medicine's
    // bins hold what its batches there hold less what was sold beyond them, with warehouse
    // stock kept or not), the balance sheet stands on the openings (syncchecks.h), and the
    // sync kept within its bound of requests.
    bool checked(Device& d, QString* error)
    {
        ++m_syncs;
        if (!SyncChecks::afterSync(*d.till, sheets, m_log, error))
            return false;
        if (m_lastRequests > kMostRequests) {
            *error = d.name() + QStringLiteral(" sync past its bound of requests: %1").arg(m_lastRequests);
            return false;
        }
        return true;
    }

    bool syncOn(Device& d, QString* error) { return !syncLine(d, error).isEmpty() && checked(d, error); }

    // Every device synced, the first once more, so all hold the same before a change that
    // must meet another device's apart on purpose.
    bool allHoldTheSame(QString* error)
    {
        for (Device& d : m_devices) {
            if (!syncOn(d, error))
                return false;
        }
        return syncOn(m_devices.front(), error);
    }

    // ---- steps ---------------------------------------------------------------------------

    // A command whose refusal is part of the game (a record the device does not hold yet, a
    // batch sold out): logged, never a failure.
    QString tryOn(ShopTill& d, const QString& command)
    {
        QString why;
        const QString line = d.ask(command, &why);
        m_log << d.name + QStringLiteral(" ") + command + QStringLiteral(" -> ") + (line.isEmpty() ? why : line);
        return line;
    }

    Device* pick(Step s, QRandomGenerator& rng, const Device* besides = nullptr)
    {
        std::vector<Device*> fit;
        for (Device& d : m_devices) {
            if (&d != besides && mayTake(d.role, s))
                fit.push_back(&d);
        }
        return fit.empty() ? nullptr : fit.at(rng.bounded(int(fit.size())));
    }

    QJsonArray rowsOn(ShopTill& d, const QString& select)
    {
        QString why;
        return d.json(QStringLiteral("rows ") + select, &why).toArray();
    }

    QStringList anyRow(ShopTill& d, const QString& select, QRandomGenerator& rng)
    {
        const QJsonArray rows = rowsOn(d, select);
        if (rows.isEmpty() || rows.first().toString().startsWith(QLatin1String("unreadable")))
            return {};
        return rows.at(rng.bounded(int(rows.size()))).toString().split(QLatin1Char('|'));
    }

    static QString medicine(QRandomGenerator& rng) { return QLatin1String(kMedicines[rng.bounded(2)]); }
    static QString customer(QRandomGenerator& rng) { return rng.bounded(3) ? QStringLiteral("CUS-1") : QStringLiteral("CUS-2"); }
    static QString month(QRandomGenerator& rng)
    {
        return QDate::currentDate().addMonths(-int(rng.bounded(3))).toString(QStringLiteral("yyyy-MM"));
    }

    // Whether a device knows a batch the sale took from was oversold apart.
    bool ofOversold(const QString& saleId)
    {
        for (Device& device : m_devices) {
            const QJsonArray shortOf = rowsOn(*device.till, QStringLiteral("SELECT 1 FROM sale_line_batches o JOIN "
                                                                          "medicine_batches mb ON mb.id=o.batch_id JOIN "
                                                                          "pharmacy_stock_conflicts c ON c.batch_uuid=mb.uuid "
                                                                          "WHERE o.sale_id='%1' LIMIT 1")
                                                               .arg(saleId));
            if (!shortOf.isEmpty() && !shortOf.first().toString().startsWith(QLatin1String("unreadable")))
                return true;
        }
        return false;
    }

    // A command taking back some of `saleId`, counted where the sale took an oversold batch.
    QString takeBack(ShopTill& d, const QString& saleId, const QString& command)
    {
        const bool oversold = ofOversold(saleId);
        const QString line = tryOn(d, command);
        if (!line.isEmpty() && oversold)
            ++m_oversoldBack;
        return line;
    }

    // A medicine sale's batch line not all taken back: sale, sku, what is left of it (of a
    // batch oversold apart too).
    QStringList soldLine(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT b.sale_id, i.sku, printf('%g', SUM(b.qty-b.returned_qty)) FROM sale_line_batches b "
                                     "JOIN items i ON i.id=b.item_id JOIN sales s ON s.sale_id=b.sale_id GROUP BY b.sale_id, "
                                     "b.item_id HAVING SUM(b.qty-b.returned_qty)>0.5 ORDER BY b.sale_id, i.sku"),
                      rng);
    }

    // A batch that holds sellable stock, the first to expire of its medicine first.
    QStringList batchWithStock(ShopTill& d, QRandomGenerator& rng, bool firstToExpire)
    {
        return anyRow(d,
                      QStringLiteral("SELECT i.sku, b.batch_no, printf('%g', SUM(w.qty_good)) FROM batch_warehouse_stock w "
                                     "JOIN medicine_batches b ON b.id=w.batch_id JOIN items i ON i.id=b.item_id GROUP BY b.id "
                                     "HAVING SUM(w.qty_good)>0.5")
                          + (firstToExpire ? QStringLiteral(" AND b.expiry_date=(SELECT MIN(b2.expiry_date) FROM "
                                                            "medicine_batches b2 JOIN batch_warehouse_stock w2 ON "
                                                            "w2.batch_id=b2.id WHERE b2.item_id=b.item_id AND w2.qty_good>0.5)")
                                           : QString())
                          + QStringLiteral(" ORDER BY i.sku, b.batch_no"),
                      rng);
    }

    static QString dish(QRandomGenerator& rng) { return rng.bounded(3) ? QStringLiteral("DISH") : QStringLiteral("TEA"); }

    // The restaurant's orders still open (placed, not billed, cancelled or merged away), by
    // number, oldest first.
    QJsonArray openOrders(ShopTill& d)
    {
        return rowsOn(d, QStringLiteral("SELECT order_no FROM rst_orders WHERE status NOT IN ('Completed','Cancelled') "
                                        "ORDER BY id"));
    }

    // An open order: its number and identity.
    QStringList openOrder(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT order_no, uuid FROM rst_orders WHERE status NOT IN ('Completed','Cancelled') "
                                     "ORDER BY id"),
                      rng);
    }

    QStringList unpaidSlip(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d, QStringLiteral("SELECT employee_id, month FROM hr_payroll WHERE payment_status<>'Paid' "
                                        "ORDER BY employee_id, month"),
                      rng);
    }

    QStringList loanWithDue(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT l.sync_uid, printf('%.0f', l.principal-TOTAL(p.principal_amount)) FROM loans l LEFT "
                                     "JOIN loan_payments p ON p.loan_id=l.id GROUP BY l.id HAVING "
                                     "l.principal-TOTAL(p.principal_amount)>=100 ORDER BY l.id"),
                      rng);
    }

    QStringList contractWithDue(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT contract_id, printf('%.0f', outstanding) FROM installment_contracts WHERE status IN "
                                     "('Active','Overdue') AND outstanding>=1 AND COALESCE(deleted_at,'')='' ORDER BY id"),
                      rng);
    }

    // Two devices changed one record apart (`both`: each change was taken where it was
    // made): `meeting` (when not empty) names the entry every device must list for it,
    // `times` more times. Either reaches the server first; the first syncs again to read the
    // other's, and the third device hears of it.
    bool changedApart(bool both, const QString& meeting, int times, Device& one, Device& two, QRandomGenerator& rng,
                      QString* error)
    {
        if (both) {
            ++m_apartCount;
            if (!meeting.isEmpty()) {
                // The record may have met before by the day's other steps (a slip paid on one
                // device and cancelled on another before either synced): that meeting is one
                // of its own, listed once, beside this one.
                m_meetings[meeting] = std::max(m_meetings.value(meeting), listedNow(meeting)) + times;
                m_metCount += times;
            }
        }
        Device& first = rng.bounded(2) ? one : two;
        Device& last = &first == &one ? two : one;
        if (!syncOn(first, error) || !syncOn(last, error) || !syncOn(first, error))
            return false;
        for (Device& d : m_devices) {
            if (&d != &one && &d != &two)
                return syncOn(d, error);
        }
        return true;
    }

    // The most entries of a meeting's record any device lists open now.
    int listedNow(const QString& meeting)
    {
        int most = 0;
        for (Device& d : m_devices) {
            int listed = 0;
            for (const QJsonValue& row : modFigures(d).value(QStringLiteral("meetings")).toArray())
                listed += row.toString() == meeting ? 1 : 0;
            most = std::max(most, listed);
        }
        return most;
    }

    void offline() { m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }

    // ---- undos ---------------------------------------------------------------------------

    // An advance nothing was recovered of yet: its employee and amount.
    QStringList openAdvance(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT employee_id, printf('%g', amount) FROM hr_salary_advances WHERE "
                                     "COALESCE(recovered_amount,0)<0.005 ORDER BY employee_id, amount, firestore_id"),
                      rng);
    }

    // A loan that has no repayments: its sync identity.
    QStringList unpaidLoan(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT l.sync_uid FROM loans l WHERE NOT EXISTS (SELECT 1 FROM loan_payments p WHERE "
                                     "p.loan_id=l.id AND COALESCE(p.is_opening,0)=0) ORDER BY l.sync_uid"),
                      rng);
    }

    // A stock adjustment not reversed yet: its number.
    QStringList standingAdjustment(ShopTill& d, QRandomGenerator& rng)
    {
        return anyRow(d,
                      QStringLiteral("SELECT adjustment_no FROM stock_adjustments WHERE COALESCE(status,'')<>'Reversed' "
                                     "ORDER BY adjustment_no"),
                      rng);
    }

    // An employee and a day of the last weeks, and a mark of the attendance sheet.
    QStringList attendanceMark(ShopTill& d, QRandomGenerator& rng)
    {
        const QStringList employee = anyRow(d, QStringLiteral("SELECT employee_id FROM hr_employees ORDER BY employee_id"), rng);
        if (employee.isEmpty())
            return {};
        static const char* const marks[] = {"Present", "Late", "Absent"};
        return {employee.value(0), QDate::currentDate().addDays(-int(rng.bounded(20))).toString(Qt::ISODate),
                QLatin1String(marks[rng.bounded(3)])};
    }

    static QString attendCommand(const QStringList& mark)
    {
        return QStringLiteral("attend %1 %2 %3").arg(mark.value(0), mark.value(1), mark.value(2));
    }

    // The undos of the pages made on the device the step picked, whoever made the record:
    // an advance deleted, an unpaid slip cancelled (its month generated again by a later
    // step), a leave recorded and removed, a loan with no repayments deleted, a stock
    // adjustment made and reversed, a day's attendance marked (again), and an expiry exchange
    // this device made cancelled (a copy pulled from another device is cancelled there; a
    // device with none of its own makes one).
    bool undoStep(Step s, Device& dev, QRandomGenerator& rng, QString* error)
    {
        ShopTill& d = *dev.till;
        switch (s) {
        case Step::DeleteAdvance: {
            const QStringList advance = openAdvance(d, rng);
            if (!advance.isEmpty())
                tryOn(d, QStringLiteral("unadvance %1 %2").arg(advance.value(0), advance.value(1)));
            return true;
        }
        case Step::CancelSlip: {
            const QStringList slip = unpaidSlip(d, rng);
            if (!slip.isEmpty())
                tryOn(d, QStringLiteral("cancelslip %1 %2").arg(slip.value(0), slip.value(1)));
            return true;
        }
        case Step::RecordLeave: {
            const QStringList employee =
                anyRow(d, QStringLiteral("SELECT employee_id FROM hr_employees ORDER BY employee_id"), rng);
            const QString day = QDate::currentDate().addDays(-int(rng.bounded(20))).toString(Qt::ISODate);
            if (!employee.isEmpty())
                tryOn(d, QStringLiteral("leave %1 %2 %2").arg(employee.value(0), day));
            return true;
        }
        case Step::RemoveLeave: {
            const QStringList leave =
                anyRow(d, QStringLiteral("SELECT employee_id, from_date FROM hr_leaves ORDER BY employee_id, from_date"), rng);
            if (!leave.isEmpty())
                tryOn(d, QStringLiteral("unleave %1 %2").arg(leave.value(0), leave.value(1)));
            return true;
        }
        case Step::DeleteLoan: {
            const QStringList loan = unpaidLoan(d, rng);
            if (!loan.isEmpty())
                tryOn(d, QStringLiteral("unloan ") + loan.value(0));
            return true;
        }
        case Step::AdjustStock:
            tryOn(d, QStringLiteral("adjust %1 %2").arg(medicine(rng)).arg(1 + int(rng.bounded(3))));
            return true;
        case Step::ReverseAdjustment: {
            const QStringList adjustment = standingAdjustment(d, rng);
            if (!adjustment.isEmpty())
                tryOn(d, QStringLiteral("unadjust ") + adjustment.value(0));
            return true;
        }
        case Step::CancelExchange: {
            const QStringList exchange = anyRow(d,
                                                QStringLiteral("SELECT e.exchange_no FROM expiry_exchanges e WHERE "
                                                               "e.status='Completed' AND EXISTS (SELECT 1 FROM "
                                                               "expired_stock_log l WHERE l.ref_no=e.exchange_no AND "
                                                               "l.log_type='EXCHANGE_IN' AND COALESCE(l.pulled,0)=0) "
                                                               "ORDER BY e.exchange_no"),
                                                rng);
            if (!exchange.isEmpty()) {
                tryOn(d, QStringLiteral("xcancel ") + exchange.value(0));
                return true;
            }
            // None of its own yet: one made now, for a later step to cancel.
            const QStringList sold = soldLine(d, rng);
            if (!sold.isEmpty())
                takeBack(d, sold.value(0), QStringLiteral("phexchange %1 %2 1").arg(sold.value(0), sold.value(1)));
            return true;
        }
        case Step::MarkAttendance: {
            const QStringList mark = attendanceMark(d, rng);
            if (!mark.isEmpty())
                tryOn(d, attendCommand(mark));
            return true;
        }
        default:
            return true;
        }
    }

    // One record undone on two devices apart, before either heard of the other: a collection
    // reversed, a repayment, an advance or a loan deleted, a production or a stock adjustment
    // reversed, a slip cancelled, a leave removed or a day's attendance marked again alike.
    // Undone once everywhere: the second undo is merged into the first, nothing listed.
    bool undoneApart(Device& dev, QRandomGenerator& rng, QString* error)
    {
        if (m_down)
            return true;
        Device* other = pick(Step::UndoneApart, rng, &dev);
        if (!other)
            return true;
        if (!allHoldTheSame(error))
            return false;
        ShopTill& d = *dev.till;
        QString command;
        switch (rng.bounded(9)) {
        case 0: {
            const QStringList payment =
                anyRow(d, QStringLiteral("SELECT payment_id FROM installment_payments WHERE status='Posted' ORDER BY payment_id"),
                       rng);
            if (!payment.isEmpty())
                command = QStringLiteral("ireverse ") + payment.value(0);
            break;
        }
        case 1: {
            // Of a principal no other repayment of the loan has, so both devices delete the same.
            const QStringList repayment = anyRow(
                d,
                QStringLiteral("SELECT l.sync_uid, printf('%g', p.principal_amount) FROM loan_payments p JOIN loans l ON "
                               "l.id=p.loan_id WHERE COALESCE(p.is_opening,0)=0 GROUP BY l.id, p.principal_amount HAVING "
                               "COUNT(*)=1 ORDER BY l.sync_uid, p.principal_amount"),
                rng);
            if (!repayment.isEmpty())
                command = QStringLiteral("unrepay %1 %2").arg(repayment.value(0), repayment.value(1));
            break;
        }
        case 2: {
            const QStringList advance = anyRow(d,
                                               QStringLiteral("SELECT employee_id, printf('%g', amount) FROM hr_salary_advances "
                                                              "WHERE COALESCE(recovered_amount,0)<0.005 GROUP BY employee_id, "
                                                              "amount HAVING COUNT(*)=1 ORDER BY employee_id, amount"),
                                               rng);
            if (!advance.isEmpty())
                command = QStringLiteral("unadvance %1 %2").arg(advance.value(0), advance.value(1));
            break;
        }
        case 3: {
            const QStringList loan = unpaidLoan(d, rng);
            if (!loan.isEmpty())
                command = QStringLiteral("unloan ") + loan.value(0);
            break;
        }
        case 4: {
            const QStringList run = anyRow(d,
                                           QStringLiteral("SELECT production_no FROM mfg_productions WHERE status='Completed' "
                                                          "ORDER BY production_no"),
                                           rng);
            if (!run.isEmpty())
                command = QStringLiteral("unproduce ") + run.value(0);
            break;
        }
        case 5: {
            const QStringList slip = unpaidSlip(d, rng);
            if (!slip.isEmpty())
                command = QStringLiteral("cancelslip %1 %2").arg(slip.value(0), slip.value(1));
            break;
        }
        case 6: {
            const QStringList leave =
                anyRow(d, QStringLiteral("SELECT employee_id, from_date FROM hr_leaves ORDER BY employee_id, from_date"), rng);
            if (!leave.isEmpty())
                command = QStringLiteral("unleave %1 %2").arg(leave.value(0), leave.value(1));
            break;
        }
        case 7: {
            const QStringList adjustment = standingAdjustment(d, rng);
            if (!adjustment.isEmpty())
                command = QStringLiteral("unadjust ") + adjustment.value(0);
            break;
        }
        default: {
            // A day marked on one device, marked again alike on both.
            const QStringList mark = attendanceMark(d, rng);
            if (!mark.isEmpty() && !tryOn(d, attendCommand(QStringList{mark.value(0), mark.value(1), QStringLiteral("Present")})).isEmpty()
                && !allHoldTheSame(error))
                return false;
            if (!mark.isEmpty())
                command = attendCommand(mark.value(2) == QLatin1String("Present")
                                            ? QStringList{mark.value(0), mark.value(1), QStringLiteral("Absent")}
                                            : mark);
            break;
        }
        }
        if (command.isEmpty())
            return true;
        offline();
        const bool first = !tryOn(d, command).isEmpty();
        const bool second = !tryOn(*other->till, command).isEmpty();
        m_standin.clearFaults();
        return changedApart(first && second, QString(), 0, dev, *other, rng, error);
    }

    // A loan deleted on one device while another repays it, before either syncs: whichever
    // reaches the server first stands, and the meeting is listed everywhere once.
    bool deletedWhileRepaidApart(Device& dev, QRandomGenerator& rng, QString* error)
    {
        if (m_down)
            return true;
        Device* other = pick(Step::DeletedWhileRepaidApart, rng, &dev);
        if (!other)
            return true;
        if (!allHoldTheSame(error))
            return false;
        const QStringList loan = unpaidLoan(*dev.till, rng);
        if (loan.isEmpty())
            return true;
        offline();
        const bool deleted = !tryOn(*dev.till, QStringLiteral("unloan ") + loan.value(0)).isEmpty();
        const bool repaid = !tryOn(*other->till, QStringLiteral("repay %1 %2").arg(loan.value(0)).arg(100 * (1 + rng.bounded(9))))
                                 .isEmpty();
        m_standin.clearFaults();
        return changedApart(deleted && repaid, QStringLiteral("loan|%1|loan_deleted").arg(loan.value(0)), 1, dev, *other, rng,
                            error);
    }

    // A month's slip paid on one of the owner's devices while the other cancels it (and, at
    // times, generates the month again and pays that too), before either syncs: whichever
    // reaches the server first stands, and the meeting is listed everywhere once.
    bool slipPaidCancelledApart(Device& dev, QRandomGenerator& rng, QString* error)
    {
        if (m_down)
            return true;
        Device* other = pick(Step::SlipPaidCancelledApart, rng, &dev);
        if (!other)
            return true;
        if (!allHoldTheSame(error))
            return false;
        const QString when = month(rng);
        tryOn(*dev.till, QStringLiteral("payroll ") + when);
        const QStringList slip = anyRow(*dev.till,
                                        QStringLiteral("SELECT employee_id, month FROM hr_payroll WHERE payment_status<>'Paid' "
                                                       "AND month='%1' ORDER BY employee_id")
                                            .arg(when),
                                        rng);
        // The month made here reaches the other device before it cancels the slip.
        if (!allHoldTheSame(error))
            return false;
        if (slip.isEmpty())
            return true;
        const int again = int(rng.bounded(4)); // 2: generated again, 3: and paid
        offline();
        const bool paid = !tryOn(*dev.till, QStringLiteral("paysalary %1 %2").arg(slip.value(0), slip.value(1))).isEmpty();
        const bool cancelled =
            !tryOn(*other->till, QStringLiteral("cancelslip %1 %2").arg(slip.value(0), slip.value(1))).isEmpty();
        if (cancelled && again >= 2 && !tryOn(*other->till, QStringLiteral("payroll ") + when).isEmpty() && again == 3)
            tryOn(*other->till, QStringLiteral("paysalary %1 %2").arg(slip.value(0), slip.value(1)));
        m_standin.clearFaults();
        return changedApart(paid && cancelled,
                            QStringLiteral("payroll|%1_%2|slip_cancelled").arg(slip.value(0), slip.value(1)), 1, dev,
                            *other, rng, error);
    }

    bool step(Step s, QRandomGenerator& rng, QString* error)
    {
        Device* picked = pick(s, rng);
        if (!picked)
            return true;
        return act(s, *picked, rng, error);
    }

    bool act(Step s, Device& dev, QRandomGenerator& rng, QString* error)
    {
        ShopTill& d = *dev.till;
        switch (s) {
        case Step::BuyBatch: {
            const QString sku = medicine(rng);
            const int days = QList<int>{365, 200, 45}.at(rng.bounded(3));
            tryOn(d, QStringLiteral("phbuy %1 %2-%3 %4 %5 %6")
                         .arg(sku, sku.left(2))
                         .arg(++m_batches)
                         .arg(5 + int(rng.bounded(16)))
                         .arg(sku == QLatin1String("NAPA") ? 10 + int(rng.bounded(5)) : 16 + int(rng.bounded(6)))
                         .arg(days));
            return true;
        }
        case Step::SellMedicine:
            tryOn(d, QStringLiteral("sellmedicine %1 %2 %3").arg(medicine(rng)).arg(1 + int(rng.bounded(6))).arg(customer(rng)));
            return true;
        case Step::ReturnOnTab:
        case Step::ReturnOnForm: {
            const QStringList sold = soldLine(d, rng);
            if (sold.isEmpty())
                return true;
            const int qty = 1 + int(rng.bounded(std::max(1, int(sold.value(2).toDouble()))));
            const bool damaged = rng.bounded(3) == 0;
            const QString command = QStringLiteral("%1 %2 %3 %4 %5")
                                        .arg(s == Step::ReturnOnTab ? QStringLiteral("phreturn") : QStringLiteral("formreturn"),
                                             sold.value(0), sold.value(1))
                                        .arg(qty)
                                        .arg(damaged ? QStringLiteral("Damaged") : QStringLiteral("Good"));
            takeBack(d, sold.value(0), command);
            return true;
        }
        case Step::ExpiryExchange: {
            const QStringList sold = soldLine(d, rng);
            if (!sold.isEmpty())
                takeBack(d, sold.value(0), QStringLiteral("phexchange %1 %2 1").arg(sold.value(0), sold.value(1)));
            return true;
        }
        case Step::MarkDamaged: {
            const QStringList batch = batchWithStock(d, rng, false);
            if (!batch.isEmpty())
                tryOn(d, QStringLiteral("phdamage %1 %2 1").arg(batch.value(0), batch.value(1)));
            return true;
        }
        case Step::Hire:
            tryOn(d, QStringLiteral("staff Staff_%1").arg(++m_staff));
            return true;
        case Step::GenerateSalaries:
            tryOn(d, QStringLiteral("payroll ") + month(rng));
            return true;
        case Step::PaySalary: {
            const QStringList slip = unpaidSlip(d, rng);
            if (!slip.isEmpty())
                tryOn(d, QStringLiteral("paysalary %1 %2").arg(slip.value(0), slip.value(1)));
            return true;
        }
        case Step::SalaryAdvance: {
            const QStringList employee =
                anyRow(d, QStringLiteral("SELECT employee_id FROM hr_employees ORDER BY employee_id"), rng);
            if (!employee.isEmpty())
                tryOn(d, QStringLiteral("advancefor %1 %2 %3").arg(employee.value(0)).arg(600 * (1 + int(rng.bounded(5)))).arg(1 + int(rng.bounded(3))));
            return true;
        }
        case Step::TakeLoan:
            tryOn(d, QStringLiteral("loan %1 %2").arg(12000 * (1 + int(rng.bounded(5)))).arg(6 + 6 * int(rng.bounded(2))));
            return true;
        case Step::Repay: {
            const QStringList loan = loanWithDue(d, rng);
            if (!loan.isEmpty())
                tryOn(d, QStringLiteral("repay %1 %2").arg(loan.value(0)).arg(std::min(loan.value(1).toDouble(), 100.0 * (1 + rng.bounded(30)))));
            return true;
        }
        case Step::DeleteRepayment: {
            const QStringList repayment = anyRow(d,
                                                 QStringLiteral("SELECT l.sync_uid, printf('%g', p.principal_amount) FROM "
                                                                "loan_payments p JOIN loans l ON l.id=p.loan_id WHERE "
                                                                "COALESCE(p.is_opening,0)=0 ORDER BY p.id"),
                                                 rng);
            if (!repayment.isEmpty())
                tryOn(d, QStringLiteral("unrepay %1 %2").arg(repayment.value(0), repayment.value(1)));
            return true;
        }
        case Step::Contract:
            tryOn(d, QStringLiteral("contract %1 %2").arg(6 + 6 * int(rng.bounded(2))).arg(250 * (1 + int(rng.bounded(4)))));
            return true;
        case Step::Collect: {
            const QStringList contract = contractWithDue(d, rng);
            if (!contract.isEmpty())
                tryOn(d, QStringLiteral("icollect %1 %2").arg(contract.value(0)).arg(std::min(contract.value(1).toDouble(), 100.0 * (1 + rng.bounded(12)))));
            return true;
        }
        case Step::ReverseCollection: {
            const QStringList payment =
                anyRow(d, QStringLiteral("SELECT payment_id FROM installment_payments WHERE status='Posted' ORDER BY id"), rng);
            if (!payment.isEmpty())
                tryOn(d, QStringLiteral("ireverse ") + payment.value(0));
            return true;
        }
        case Step::Produce:
            tryOn(d, QStringLiteral("produce %1").arg(1 + int(rng.bounded(5))));
            return true;
        case Step::ReverseProduction: {
            const QStringList run = anyRow(d,
                                           QStringLiteral("SELECT production_no FROM mfg_productions WHERE status='Completed' "
                                                          "ORDER BY production_no"),
                                           rng);
            if (!run.isEmpty())
                tryOn(d, QStringLiteral("unproduce ") + run.value(0));
            return true;
        }
        case Step::PlaceOrder:
            // A takeaway placed from the cart, or placed and billed at once.
            tryOn(d, rng.bounded(3) ? QStringLiteral("rstplace %1 %2").arg(dish(rng)).arg(1 + int(rng.bounded(3)))
                                    : QStringLiteral("rstorder %1").arg(dish(rng)));
            return true;
        case Step::AddDish: {
            const QStringList order = openOrder(d, rng);
            if (!order.isEmpty())
                tryOn(d, QStringLiteral("rstadd %1 %2 %3").arg(order.value(0), dish(rng)).arg(1 + int(rng.bounded(2))));
            return true;
        }
        case Step::MergeOrders: {
            const QJsonArray open = openOrders(d);
            if (open.size() >= 2) {
                const int into = int(rng.bounded(int(open.size())));
                const int away = (into + 1 + int(rng.bounded(int(open.size()) - 1))) % int(open.size());
                tryOn(d, QStringLiteral("rstmerge %1 %2").arg(open.at(into).toString(), open.at(away).toString()));
            }
            return true;
        }
        case Step::PayOrder:
        case Step::CancelOrder: {
            const QStringList order = openOrder(d, rng);
            if (!order.isEmpty())
                tryOn(d, (s == Step::PayOrder ? QStringLiteral("rstpay ") : QStringLiteral("rstcancel ")) + order.value(0));
            return true;
        }
        case Step::ReturnDish: {
            // A dish of a billed order brought back on the return form, refunded from the till.
            const QStringList sold = anyRow(d,
                                            QStringLiteral("SELECT o.sale_id, i.sku, printf('%.0f', l.unit_price) FROM "
                                                           "rst_orders o JOIN sale_lines l ON l.sale_id=o.sale_id JOIN items "
                                                           "i ON i.id=l.item_id WHERE o.status='Completed' AND l.qty-COALESCE("
                                                           "(SELECT SUM(ri.qty) FROM sale_return_items ri JOIN sale_returns r "
                                                           "ON r.return_invoice=ri.return_invoice WHERE r.sale_invoice=o.sale_id "
                                                           "AND ri.item_id=l.item_id),0)>=1 ORDER BY o.sale_id, i.sku"),
                                            rng);
            if (!sold.isEmpty())
                tryOn(d, QStringLiteral("return %1 %2 1 %3").arg(sold.value(0), sold.value(1), sold.value(2)));
            return true;
        }
        case Step::PaidCancelledApart: {
            // The bill of an order taken on one device while another cancels it, before
            // either syncs: the bill stands, the cancel listed everywhere.
            if (m_down)
                return true;
            Device* billing = pick(Step::PayOrder, rng, &dev);
            if (!billing)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QStringList order = openOrder(d, rng);
            if (order.isEmpty())
                return true;
            offline();
            const bool paid = !tryOn(*billing->till, QStringLiteral("rstpay ") + order.value(0)).isEmpty();
            const bool cancelled = !tryOn(d, QStringLiteral("rstcancel ") + order.value(0)).isEmpty();
            m_standin.clearFaults();
            return changedApart(paid && cancelled, QStringLiteral("restaurant_order|%1|paid_cancelled").arg(order.value(1)), 1,
                                dev, *billing, rng, error);
        }
        case Step::BilledTwiceApart: {
            // One order billed on two devices before either syncs: both sales stand, the order
            // carries one bill everywhere, the other listed everywhere.
            if (m_down)
                return true;
            Device* billing = pick(Step::PayOrder, rng, &dev);
            if (!billing)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QStringList order = openOrder(d, rng);
            if (order.isEmpty())
                return true;
            offline();
            const bool first = !tryOn(d, QStringLiteral("rstpay ") + order.value(0)).isEmpty();
            const bool second = !tryOn(*billing->till, QStringLiteral("rstpay ") + order.value(0)).isEmpty();
            m_standin.clearFaults();
            return changedApart(first && second, QStringLiteral("restaurant_order|%1|billed_twice").arg(order.value(1)), 1,
                                dev, *billing, rng, error);
        }
        case Step::ReturnedTwiceApart: {
            // More of one medicine sale taken back on two devices apart than it sold (each
            // return good or damaged, on the Returns tab or the return form): the first to reach
            // the server stands, the other is taken back and listed everywhere.
            if (m_down)
                return true;
            Device* other = pick(Step::ReturnOnTab, rng, &dev);
            if (!other)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QStringList sold = soldLine(d, rng);
            if (sold.isEmpty())
                return true;
            const int left = std::max(1, int(sold.value(2).toDouble()));
            const int qty = std::min(left, left / 2 + 1);
            const auto command = [&] {
                return QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(rng.bounded(2) ? QStringLiteral("phreturn") : QStringLiteral("formreturn"), sold.value(0), sold.value(1))
                    .arg(qty)
                    .arg(rng.bounded(2) ? QStringLiteral("Damaged") : QStringLiteral("Good"));
            };
            offline();
            const bool first = !takeBack(d, sold.value(0), command()).isEmpty();
            const bool second = !takeBack(*other->till, sold.value(0), command()).isEmpty();
            m_standin.clearFaults();
            return changedApart(first && second, QStringLiteral("sale|%1|returned").arg(sold.value(0)), 1, dev, *other, rng,
                                error);
        }
        case Step::MergedWhileAddedApart: {
            // Two open orders merged on one device while a dish is added to one of them on
            // another, apart: the merged order holds every dish.
            if (m_down)
                return true;
            Device* adding = pick(Step::AddDish, rng, &dev);
            if (!adding)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QJsonArray open = openOrders(d);
            if (open.size() < 2)
                return true;
            const QString into = open.at(0).toString();
            const QString away = open.at(1).toString();
            offline();
            const bool merged = !tryOn(d, QStringLiteral("rstmerge %1 %2").arg(into, away)).isEmpty();
            const bool added = !tryOn(*adding->till, QStringLiteral("rstadd %1 %2 1").arg(rng.bounded(2) ? into : away, dish(rng)))
                                    .isEmpty();
            m_standin.clearFaults();
            return changedApart(merged && added, QString(), 0, dev, *adding, rng, error);
        }
        case Step::ChangedWhileMovedApart: {
            // A dish's quantity changed on one device while another merges or splits its
            // order, apart: the dish ends at its new quantity where it was moved, everywhere.
            Device* changing = m_down ? nullptr : pick(Step::AddDish, rng, &dev);
            if (!changing)
                return true;
            const int toPlace = OrderDraws::ordersToPlace(rowsOn(d, OrderDraws::kOpenOrderDishes));
            for (int n = toPlace; n > 0; --n) {
                const QString placed = tryOn(d, QStringLiteral("rstplace DISH 2")).section(QLatin1Char(' '), 2, 2);
                if (!placed.isEmpty())
                    tryOn(d, QStringLiteral("rstadd %1 TEA 1").arg(placed));
            }
            if ((toPlace > 0 && !syncOn(dev, error)) || !allHoldTheSame(error))
                return false;
            const OrderDraws::MovedApart drawn = OrderDraws::changedWhileMoved(rowsOn(d, OrderDraws::kOpenOrderDishes), rng);
            if (drawn.move.isEmpty())
                return true;
            offline();
            const bool changed = !tryOn(*changing->till, drawn.change).isEmpty();
            const bool moved = !tryOn(d, drawn.move).isEmpty();
            m_standin.clearFaults();
            return changedApart(changed && moved, QString(), 0, dev, *changing, rng, error);
        }
        case Step::SalaryPaidApart: {
            // The month generated and its slip paid on both of the owner's devices before
            // either syncs: paid once, the second payment listed everywhere.
            if (m_down)
                return true;
            Device* other = pick(s, rng, &dev);
            if (!other)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QString when = month(rng);
            tryOn(d, QStringLiteral("payroll ") + when);
            const QStringList slip = anyRow(d,
                                            QStringLiteral("SELECT employee_id, month FROM hr_payroll WHERE payment_status<>'Paid' "
                                                           "AND month='%1' ORDER BY employee_id")
                                                .arg(when),
                                            rng);
            if (slip.isEmpty())
                return allHoldTheSame(error);
            offline();
            const bool first = !tryOn(d, QStringLiteral("paysalary %1 %2").arg(slip.value(0), slip.value(1))).isEmpty();
            tryOn(*other->till, QStringLiteral("payroll ") + when);
            const bool second =
                !tryOn(*other->till, QStringLiteral("paysalary %1 %2").arg(slip.value(0), slip.value(1))).isEmpty();
            m_standin.clearFaults();
            return changedApart(first && second,
                                QStringLiteral("payroll|%1_%2|paid_twice").arg(slip.value(0), slip.value(1)), 1, dev,
                                *other, rng, error);
        }
        case Step::BatchOversoldApart: {
            // The last units of a medicine's first batch to expire sold on two devices before
            // either syncs: the batch listed once everywhere.
            if (m_down)
                return true;
            Device* other = pick(s, rng, &dev);
            if (!other)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const QStringList batch = batchWithStock(d, rng, true);
            if (batch.isEmpty())
                return true;
            // What each batch of the medicine holds before: a batch both sales took more of
            // between them is oversold.
            QHash<QString, double> held;
            for (const QJsonValue& row : rowsOn(d, QStringLiteral("SELECT b.uuid, TOTAL(w.qty_good) FROM medicine_batches b "
                                                                  "JOIN items i ON i.id=b.item_id LEFT JOIN "
                                                                  "batch_warehouse_stock w ON w.batch_id=b.id WHERE "
                                                                  "i.sku='%1' GROUP BY b.id")
                                                       .arg(batch.value(0))))
                held.insert(row.toString().section(QLatin1Char('|'), 0, 0), row.toString().section(QLatin1Char('|'), 1).toDouble());
            offline();
            const QString sale = QStringLiteral("sellmedicine %1 %2 %3").arg(batch.value(0), batch.value(2), customer(rng));
            const QString first = tryOn(d, sale).section(QLatin1Char(' '), 2, 2);
            const QString second = tryOn(*other->till, sale).section(QLatin1Char(' '), 2, 2);
            m_standin.clearFaults();
            QHash<QString, double> taken;
            for (const auto& [device, id] : {std::pair<ShopTill*, QString>{&d, first}, {other->till.get(), second}}) {
                for (const QJsonValue& row : rowsOn(*device, QStringLiteral("SELECT b.uuid, TOTAL(l.qty) FROM sale_line_batches l "
                                                                            "JOIN medicine_batches b ON b.id=l.batch_id WHERE "
                                                                            "l.sale_id='%1' GROUP BY b.id")
                                                                 .arg(id)))
                    taken[row.toString().section(QLatin1Char('|'), 0, 0)] += row.toString().section(QLatin1Char('|'), 1).toDouble();
            }
            // One entry a batch, whatever meets it: a later shortfall reopens it.
            for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
                if (!first.isEmpty() && !second.isEmpty() && it.value() > held.value(it.key()) + 0.0005)
                {
                    m_meetings[QStringLiteral("medicine_batch|%1|").arg(it.key())] = 1;
                    ++m_metCount;
                }
            }
            return changedApart(!first.isEmpty() && !second.isEmpty(), QString(), 0, dev, *other, rng, error);
        }
        case Step::RepaidApart:
        case Step::CollectedApart: {
            // One loan repaid, or one contract collected on, on two devices apart: both kept.
            if (m_down)
                return true;
            Device* other = pick(s, rng, &dev);
            if (!other)
                return true;
            if (!allHoldTheSame(error))
                return false;
            const bool loan = s == Step::RepaidApart;
            const QStringList record = loan ? loanWithDue(d, rng) : contractWithDue(d, rng);
            if (record.isEmpty())
                return true;
            const double amount = std::floor(std::min(record.value(1).toDouble() / 2, 100.0 * (1 + rng.bounded(10))));
            const QString command = (loan ? QStringLiteral("repay %1 %2") : QStringLiteral("icollect %1 %2")).arg(record.value(0)).arg(amount);
            offline();
            const bool first = !tryOn(d, command).isEmpty();
            const bool second = !tryOn(*other->till, command).isEmpty();
            m_standin.clearFaults();
            return changedApart(first && second, QString(), 0, dev, *other, rng, error);
        }
        case Step::DeleteAdvance:
        case Step::CancelSlip:
        case Step::RecordLeave:
        case Step::RemoveLeave:
        case Step::DeleteLoan:
        case Step::AdjustStock:
        case Step::ReverseAdjustment:
        case Step::CancelExchange:
        case Step::MarkAttendance:
            return undoStep(s, dev, rng, error);
        case Step::UndoneApart:
            return undoneApart(dev, rng, error);
        case Step::DeletedWhileRepaidApart:
            return deletedWhileRepaidApart(dev, rng, error);
        case Step::SlipPaidCancelledApart:
            return slipPaidCancelledApart(dev, rng, error);
        case Step::Choose: {
            // The owner settles a listed meeting; the choice reaches every device.
            if (m_down)
                return true;
            const QStringList open = modFigures(m_devices.front()).value(QStringLiteral("meetings")).toVariant().toStringList();
            if (open.isEmpty())
                return true;
            const QString entry = open.at(rng.bounded(int(open.size())));
            const QString record = entry.section(QLatin1Char('|'), 1, 1);
            const QString side = rng.bounded(2) ? QStringLiteral("local") : QStringLiteral("remote");
            if (!tryOn(d, QStringLiteral("resolve %1 %2 %3").arg(record, side, entry.section(QLatin1Char('|'), 2, 2))).isEmpty()) {
                ++m_chosenCount;
                if (m_meetings.value(entry) > 0)
                    --m_meetings[entry];
            }
            return allHoldTheSame(error);
        }
        case Step::ServerDown:
            if (!m_down) {
                offline();
                m_down = true;
                m_log << QStringLiteral("server down");
            }
            return true;
        case Step::ServerUp:
            if (m_down) {
                m_standin.clearFaults();
                m_down = false;
                m_log << QStringLiteral("server up");
            }
            return true;
        case Step::Restart: {
            d.stop();
            QString why;
            if (!d.start(&why) || d.ask(QStringLiteral("restore"), &why).isEmpty()) {
                *error = d.name + QStringLiteral(" restart: ") + why;
                return false;
            }
            m_log << d.name + QStringLiteral(" restarted");
            return checked(dev, error);
        }
        case Step::Sync:
        case Step::Count:
            return syncOn(dev, error);
        }
        return true;
    }

    QStringList m_log;
    bool m_warehouseStock = false;
    int m_warehouseDays = 0;
    int m_apartCount = 0;
    int m_chosenCount = 0;
    int m_oversoldBack = 0;
    int m_batches = 0;
    int m_staff = 0;
    int m_mostRequests = 0;
    int m_lastRequests = 0;
    qint64 m_requests = 0;
    int m_syncs = 0;
    int m_metCount = 0;
    bool m_down = false;
};

} // namespace ModulesRun
