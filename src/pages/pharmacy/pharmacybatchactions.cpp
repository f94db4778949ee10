/*
 * Turns a chosen batch action into a chain of modal questions and, once all are answered, a single
 * call to the pharmacy service. run() checks the row, the user's right and the service before the
 * first question, and a cancelled question returns before the action's call, so a half-answered
 * action changes nothing. BatchPrompt holds the limits and wording that vary by screen, leaving
 * run() to decide which questions are asked and in what order. showHistory() only reads, while
 * openingStock() repeats the ask-then-convert step for each medicine that still has unbatched
 * stock.
 */
#include "pages/pharmacy/pharmacybatchactions.h"
#include "ui/uistyle.h"

#include "pages/pharmacy/pharmacystockkit.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockreads.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace PharmacyBatchActions {

namespace {

using Screen = PharmacyBatchActions::Screen;

// Upper limit of the quantity box where the row's sellable figure does not bound the entry:
// adjusting, releasing, disposing, and the other bucket moves outside the products page.
constexpr double kBatchQtyCeiling = 1000000000.0;

QString batchTr(const char* text)
{
    // Free functions have no tr() of their own, so the texts are looked up in QObject's
    // translation context.
    return QObject::tr(text);
}

// What the action asks, with the screen's own titles.
struct BatchPrompt
{
    QWidget* parent;
    Screen screen;

    // The products page differs in more than titles: it has its own least quantity and can refuse
    // an empty reason.
    bool products() const { return screen == Screen::ProductsPage; }

    // Writes `out` only on OK, so after a cancel the caller's value is untouched and the false
    // result must end the action.
    bool quantity(const QString& title, double start, double maximum, double* out) const
    {
        bool ok = false;
        // The box has two decimals, so 0.01 is the smallest amount the products page accepts; the
        // other screens also accept 0.
        const double minimum = products() ? 0.01 : 0.0;
        // std::clamp needs its low bound to be no higher than its high one, hence the inner max.
        // On the products page with nothing sellable, a maximum of 0 is raised to 0.01, and a
        // start of 1 comes down to 0.01 as well.
        const double value = Dialogs::getDouble(
            parent, title, products() ? batchTr("Quantity (base units)") : batchTr("Quantity (units)"),
            std::clamp(start, minimum, std::max(minimum, maximum)), minimum, std::max(minimum, maximum), 2, &ok);
        if (ok)
            *out = value;
        return ok;
    }

    // False when the action ends here. On the products page an empty reason ends the
    // adjust and bucket moves with a warning (titled `emptyTitle`) and a disposal silently.
    bool reason(QString* out, const QString& emptyTitle = QString(), bool emptyEndsQuietly = false) const
    {
        bool ok = false;
        const QString text = Dialogs::getText(parent, batchTr("Reason"),
                                              products() ? batchTr("Reason (required for audit)")
                                                         : batchTr("Reason (required)"),
                                              QLineEdit::Normal, QString(), &ok);
        // Cancel counts as an empty answer here, so it is warned about too. A caller that passes
        // neither a title nor the quiet flag, as the status change does, skips this check even on
        // the products page.
        if (products() && (!emptyTitle.isEmpty() || emptyEndsQuietly) && (!ok || text.trimmed().isEmpty())) {
            if (!emptyEndsQuietly)
                Dialogs::warning(parent, emptyTitle, batchTr("A reason is required."));
            return false;
        }
        // From here on only Cancel stops the action: a blank text confirmed with OK is passed on,
        // and the text is handed over untrimmed.
        if (!ok)
            return false;
        *out = text;
        return true;
    }

    bool choice(const QString& title, const QString& label, const QStringList& items, QString* out) const
    {
        bool ok = false;
        // The list is not editable (the false) and opens on its first entry, so the answer is one
        // of `items` and callers can look it up or pass it on unchanged.
        const QString chosen = Dialogs::getItem(parent, title, label, items, 0, false, &ok);
        if (!ok || chosen.isEmpty())
            return false;
        *out = chosen;
        return true;
    }
};

// Title for an error the service returns after the questions; a failed start in run() uses the
// plain pharmacy title on each screen.
QString failureTitle(Screen screen)
{
    return screen == Screen::ProductsPage ? batchTr("Batch action failed") : batchTr("Pharmacy");
}

void tellNoRow(QWidget* parent, Screen screen)
{
    if (screen == Screen::WorkspaceTab)
        Dialogs::warning(parent, batchTr("Pharmacy"), batchTr("Select a batch row first"));
    else
        Dialogs::information(parent, batchTr("Batch"), batchTr("Select a batch row first."));
}

// The other active warehouses of the branch, chosen by position so two of one name are
// still two; a warehouse of another branch is never offered (the service refuses it).
bool pickTargetWarehouse(const BatchPrompt& ask, int fromWarehouse, int* target)
{
    QList<QPair<int, QString>> targets =
        Pharmacy::StockReads::branchWarehouses(Pharmacy::PharmacyService::instance().db());
    // The source warehouse is taken out so that a transfer cannot be aimed at the place it starts
    // from; remove_if only moves the kept entries forward, and erase drops the rest.
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [fromWarehouse](const QPair<int, QString>& w) { return w.first == fromWarehouse; }),
                  targets.end());
    // Ends the transfer before a quantity is asked for, since there is nowhere to send it.
    if (targets.isEmpty()) {
        const QString text = ask.products() ? batchTr("No other warehouse. Create one under Item → Warehouse.")
                                            : batchTr("No other warehouse. Create one under Item > Warehouse.");
        Dialogs::warning(ask.parent, ask.screen == Screen::WorkspaceTab ? batchTr("Pharmacy") : batchTr("Transfer"),
                         text);
        return false;
    }
    QStringList names;
    for (const auto& [id, name] : targets) {
        // A name counts itself once, so more than one means a twin. Two warehouses called Main
        // with ids 3 and 7 are listed as "Main  (#3)" and "Main  (#7)", while a name that occurs
        // once is listed plain.
        const bool twin = std::count_if(targets.cbegin(), targets.cend(),
                                        [&name](const QPair<int, QString>& w) { return w.second == name; })
            > 1;
        names << (twin ? QStringLiteral("%1  (#%2)").arg(name).arg(id) : name);
    }
    // `names` runs parallel to `targets`, so the position of the chosen text gives the warehouse.
    // indexOf() returns the first match, which is why twins need different texts.
    QString chosen;
    if (!ask.choice(batchTr("Transfer to"), batchTr("Warehouse"), names, &chosen))
        return false;
    *target = targets.at(int(names.indexOf(chosen))).first;
    return true;
}

} // namespace

// The order must follow the Action enum, because the menu passes an entry's position as the action
// number: position 3 is both the quarantine text and Action::Quarantine.
QStringList menuTexts()
{
    return {batchTr("Adjust quantity"),      batchTr("Transfer to warehouse"), batchTr("Mark damaged"),
            batchTr("Quarantine"),           batchTr("Release from quarantine"), batchTr("Dispose / Write-off"),
            batchTr("Change batch status"), batchTr("Movement history")};
}

// False covers a missing row, a refused right, a cancelled question and a service error alike.
// Service errors are shown here, so a caller has nothing to report and only acts on true.
bool run(QWidget* parent, Screen screen, int action, const Row& row)
{
    // A Row starts with batch id 0, which stands for no selection.
    if (row.batchId <= 0) {
        tellNoRow(parent, screen);
        return false;
    }
    // Handled ahead of the right check because it only reads: a user without the edit right can
    // still open the history.
    if (action == History) {
        showHistory(parent, screen, row.batchId);
        return false;
    }
    // Lets 0 to 6 through; any other number ends here silently, before a question is shown.
    if (action < Adjust || action > SetStatus)
        return false;
    // The right is asked before any question; the service asks again with the branch.
    if (!requireModuleAction(parent, QStringLiteral("inventory"), QStringLiteral("edit")))
        return false;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    // Done before the questions so that nobody fills them in for a service that did not start.
    // `err` is used again below for the action's own error.
    if (!service.initialize(&err)) {
        Dialogs::warning(parent, batchTr("Pharmacy"), err);
        return false;
    }
    const BatchPrompt ask{parent, screen};
    const bool products = ask.products();
    const bool tab = screen == Screen::WorkspaceTab;
    const double g = row.sellable;
    // Opening value for the bucket moves: on the products page 12 sellable units start at 1, 0.4
    // start at 0.4, and none start at 1, which quantity() then fits into its range. The other
    // screens start at 1.
    const double smallStart = products ? (g > 0 ? std::min(1.0, g) : 1.0) : 1.0;
    double qty = 0;
    QString reason;
    // Each case that leaves the switch through break has set this from its service call; cancelled
    // ones return directly.
    bool done = false;
    switch (action) {
    case Adjust: {
        const QString title = products ? batchTr("Adjust good qty to")
                                       : tab ? batchTr("Adjust to") : batchTr("Adjust sellable quantity to");
        // The number asked for is the new total, not a difference: with 12 sellable the box opens
        // at 12, and entering 10 passes 10 to the service.
        if (!ask.quantity(title, g, kBatchQtyCeiling, &qty) || !ask.reason(&reason, products ? batchTr("Adjust") : QString()))
            return false;
        done = service.adjustBatch(row.batchId, row.warehouseId, qty, reason, &err);
        break;
    }
    case Transfer: {
        int target = 0;
        if (!pickTargetWarehouse(ask, row.warehouseId, &target))
            return false;
        const QString title = tab ? batchTr("Transfer") : batchTr("Transfer quantity");
        // Bounded by the row's sellable figure on each screen: 12 units allow at most 12 and start
        // at 1, while 0.4 start at 0.4. A negative figure counts as 0. No reason is asked for a
        // transfer.
        if (!ask.quantity(title, std::min(1.0, g), std::max(0.0, g), &qty))
            return false;
        done = service.transferBatch(row.batchId, row.warehouseId, target, qty, &err);
        break;
    }
    case MarkDamaged:
    case Quarantine:
    case Release: {
        QString title = batchTr("Quantity");
        double maximum = kBatchQtyCeiling;
        if (products) {
            title = action == MarkDamaged ? batchTr("Mark damaged")
                  : action == Quarantine  ? batchTr("Quarantine")
                                          : batchTr("Release to good");
            // Damage and quarantine draw on good stock, so the products page limits them to the
            // sellable figure. A release moves stock back to good, and the row does not carry the
            // quantity it comes from, so the ceiling stays.
            if (action != Release)
                maximum = std::max(0.0, g);
        }
        if (!ask.quantity(title, smallStart, maximum, &qty)
            || !ask.reason(&reason, products ? batchTr("Reason") : QString()))
            return false;
        if (action == MarkDamaged)
            done = service.markBatchDamaged(row.batchId, row.warehouseId, qty, reason, &err);
        else if (action == Quarantine)
            done = service.quarantineBatch(row.batchId, row.warehouseId, qty, reason, &err);
        else
            done = service.releaseBatch(row.batchId, row.warehouseId, qty, reason, &err);
        break;
    }
    case Dispose: {
        // These words are shown untranslated because the chosen one goes to the service as it
        // stands. Damaged comes first and is therefore preselected.
        const QStringList buckets{QStringLiteral("damaged"), QStringLiteral("quarantine"), QStringLiteral("good")};
        QString bucket;
        // Each screen asks the same three things in its own order, fixed by the short-circuiting
        // ||: stock type, quantity, reason here; quantity, reason, stock type on the workspace
        // tab; quantity, stock type, reason on the expiry page.
        if (products) {
            if (!ask.choice(batchTr("Dispose / Write-off"), batchTr("From stock type"), buckets, &bucket)
                || !ask.quantity(batchTr("Dispose quantity"), 1, kBatchQtyCeiling, &qty)
                || !ask.reason(&reason, QString(), true))
                return false;
        } else if (tab) {
            if (!ask.quantity(batchTr("Quantity"), 1, kBatchQtyCeiling, &qty) || !ask.reason(&reason)
                || !ask.choice(batchTr("From"), batchTr("Stock type"), buckets, &bucket))
                return false;
        } else {
            if (!ask.quantity(batchTr("Quantity"), 1, kBatchQtyCeiling, &qty)
                || !ask.choice(batchTr("Dispose from"), batchTr("Stock type"), buckets, &bucket) || !ask.reason(&reason))
                return false;
        }
        done = service.disposeBatch(row.batchId, row.warehouseId, bucket, qty, reason, &err);
        break;
    }
    case SetStatus: {
        QString status;
        // As with the stock types, the status word is passed on untranslated. The reason is asked
        // without a title, so a blank one confirmed with OK is accepted on each screen, and the
        // call takes no warehouse or quantity.
        if (!ask.choice(tab ? batchTr("Batch Status") : batchTr("Batch status"), batchTr("Status"),
                        {QStringLiteral("Active"), QStringLiteral("Quarantine"), QStringLiteral("Damaged"),
                         QStringLiteral("Blocked")},
                        &status)
            || !ask.reason(&reason))
            return false;
        done = service.setBatchStatus(row.batchId, status, reason, &err);
        break;
    }
    // `action` is a plain int, so the switch needs a default; the range check above keeps it from
    // being reached.
    default:
        return false;
    }
    if (!done) {
        Dialogs::warning(parent, failureTitle(screen), err);
        return false;
    }
    return true;
}

void showHistory(QWidget* parent, Screen screen, qint64 batchId)
{
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    // The workspace tab gets plain text and asks for 200 movements; the other screens get a table
    // and ask for 300.
    if (screen == Screen::WorkspaceTab) {
        QString lines;
        for (const QVariantMap& m : Pharmacy::StockReads::batchMovements(db, batchId, 200)) {
            // All seven texts go into one arg() call, which fills the places in a single pass, so
            // a note that itself contains %1 is left as written.
            lines += QStringLiteral("%1  %2  %3  %4  %5 %6  %7\n")
                         .arg(m.value(QStringLiteral("created_at")).toString(),
                              m.value(QStringLiteral("movement_type")).toString(),
                              m.value(QStringLiteral("bucket")).toString(),
                              m.value(QStringLiteral("qty_delta")).toString(),
                              m.value(QStringLiteral("ref_type")).toString(),
                              m.value(QStringLiteral("ref_id")).toString(),
                              m.value(QStringLiteral("note")).toString());
        }
        Dialogs::information(parent, batchTr("Batch History"), lines.isEmpty() ? batchTr("No movements") : lines);
        return;
    }
    const QList<QVariantMap> moves = Pharmacy::StockReads::batchMovements(db, batchId, 300);
    // Lives on the stack and owns the widgets below, so they go with it when the function returns.
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("batchHistoryDialog"));
    dlg.setWindowTitle(batchTr("Batch movement history"));
    dlg.resize(900, 480);
    auto* layout = new QVBoxLayout(&dlg);
    // The note is placed above the table, which is still shown with its headers and no rows.
    if (moves.isEmpty()) {
        auto* none = new QLabel(batchTr("No movements recorded for this batch."), &dlg);
        none->setObjectName(QStringLiteral("batchHistoryEmpty"));
        layout->addWidget(none);
    }
    auto* table = new QTableWidget(&dlg);
    table->setObjectName(QStringLiteral("batchHistoryTable"));
    PharmacyStockKit::styleTable(table);
    // With sorting on, a row could move as soon as its sort cell is set and the later cells would
    // land on another row; off, the movements also keep the order they were read in.
    table->setSortingEnabled(false);
    table->setColumnCount(6);
    table->setHorizontalHeaderLabels({batchTr("Date"), batchTr("Movement"), batchTr("Bucket"), batchTr("Qty change"),
                                      batchTr("Ref"), batchTr("Note")});
    table->setRowCount(int(moves.size()));
    using PharmacyStockKit::textItem;
    for (int r = 0; r < moves.size(); ++r) {
        const QVariantMap& m = moves.at(r);
        table->setItem(r, 0, textItem(m.value(QStringLiteral("created_at")).toString()));
        table->setItem(r, 1, textItem(m.value(QStringLiteral("movement_type")).toString()));
        table->setItem(r, 2, textItem(m.value(QStringLiteral("bucket")).toString()));
        table->setItem(r, 3, PharmacyStockKit::numItem(m.value(QStringLiteral("qty_delta")).toDouble(), 3));
        table->setItem(r, 4, textItem(m.value(QStringLiteral("ref_type")).toString() + QLatin1Char(' ')
                                      + m.value(QStringLiteral("ref_id")).toString()));
        table->setItem(r, 5, textItem(m.value(QStringLiteral("note")).toString()));
    }
    // The note, the sixth column, gets no width here; the loop's bound must stay equal to the
    // length of this array.
    const int widths[] = {150, 130, 90, 100, 140};
    for (int c = 0; c < 5; ++c)
        table->setColumnWidth(c, widths[c]);
    layout->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close = PharmacyStockKit::toolButton(batchTr("Close"), true);
    // The button was made without a parent, so the dialog is made its owner here.
    close->setParent(&dlg);
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    Dialogs::exec(&dlg);
}

// Returns 0 for a refused right, a failed start, nothing pending and a walk in which nothing was
// converted; the caller cannot tell these apart.
int openingStock(QWidget* parent, Screen screen)
{
    if (!requireModuleAction(parent, QStringLiteral("inventory"), QStringLiteral("edit")))
        return 0;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err)) {
        Dialogs::warning(parent, batchTr("Pharmacy"), err);
        return 0;
    }
    // Read once before the walk, so conversions made on the way do not change which medicines are
    // asked about.
    const QList<QVariantMap> pending = service.unbatchedStock();
    if (pending.isEmpty()) {
        Dialogs::information(parent, batchTr("Opening Stock"), batchTr("No medicine has old stock without a batch."));
        return 0;
    }
    const bool products = screen == Screen::ProductsPage;
    int converted = 0;
    for (const QVariantMap& m : pending) {
        const QString name = m.value(QStringLiteral("name")).toString();
        const double qty = m.value(QStringLiteral("qty")).toDouble();
        const QString qtyText = screen == Screen::WorkspaceTab ? PharmacyTableKit::fmt(qty)
                              : products                      ? UiStyle::qty(qty)
                                                              : QString::number(qty);
        bool ok = false;
        const QString batchNo =
            Dialogs::getText(parent, batchTr("Opening Stock"),
                             batchTr("%1: %2 units without batch.\nBatch number:").arg(name, qtyText),
                             QLineEdit::Normal, QStringLiteral("OPENING"), &ok);
        // On the products page a cancelled or blank answer skips this medicine only; elsewhere
        // Cancel ends the walk and a blank text goes on to the service. With three pending and a
        // cancel at the second, the products page can still convert two, the others one.
        if (products && (!ok || batchNo.trimmed().isEmpty()))
            continue;
        if (!ok)
            break;
        const QString expiryLabel = products ? batchTr("Expiry date (YYYY-MM-DD):")
                                             : batchTr("Expiry date (MM/YYYY or YYYY-MM-DD) for %1:").arg(name);
        // The products page proposes a date one year from today, which OK accepts as it is; the
        // other screens start empty.
        const QString expiryStart =
            products ? QDate::currentDate().addYears(1).toString(QStringLiteral("yyyy-MM-dd")) : QString();
        const QString expiry = Dialogs::getText(parent, batchTr("Opening Stock"), expiryLabel, QLineEdit::Normal,
                                                expiryStart, &ok);
        // The batch number already typed is dropped with the skip; nothing has been written for
        // this medicine yet.
        if (products && (!ok || expiry.trimmed().isEmpty()))
            continue;
        if (!ok)
            break;
        // Both answers go over as typed, and a refusal comes back in `err`. The products page then
        // moves on to the next medicine and the others stop; earlier conversions stay and stay
        // counted.
        if (!service.convertUnbatchedStock(m.value(QStringLiteral("item_id")).toInt(), batchNo, expiry, &err)) {
            Dialogs::warning(parent, screen == Screen::WorkspaceTab ? batchTr("Pharmacy") : batchTr("Opening Stock"),
                             err);
            if (products)
                continue;
            break;
        }
        ++converted;
    }
    // Counts only successful conversions, not skipped medicines. The other screens show no closing
    // message.
    if (products && converted > 0)
        Dialogs::information(parent, batchTr("Opening Stock"),
                             batchTr("%1 medicine(s) converted to batches.").arg(converted));
    return converted;
}

} // namespace PharmacyBatchActions
