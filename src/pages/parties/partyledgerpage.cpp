/*
 * Drives the ledger page of one party, customer or supplier, with the Side given at construction
 * supplying the keys, captions and wording that differ. Choosing a party runs refresh, which
 * stores its id in currentId, resets the paging, loads the header and fills the showing tab
 * through onTabChanged; the other tabs load when they are chosen. Date edits reach the loaders
 * through a short timer. Each tab has its own pager, and a lazily made tab must be built before
 * its loader touches its table. Payment actions run a dialog and then refresh, so the figures are
 * read again.
 */
#include "pages/parties/partyledgerpage.h"
#include "ui/languagemanager.h"

#include "data/databasemanager.h"
#include "data/parties/partydocuments.h"
#include "pages/parties/ledgerkit.h"
#include "pages/shared/partypicker.h"
#include "pages/printing/ledgerstatementdialog.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/lazyhost.h"
#include "ui/uistyle.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <limits>

PartyLedgerPage::PartyLedgerPage(const Side& sideText, QWidget* parent)
    : QWidget(parent)
    , side(sideText)
{
    // side must already be set, because setupUI takes the captions and the permission module from
    // it. Nothing is loaded yet: the tree is built and connected, and rows come with a later
    // refresh.
    setupUI();
    UiStyle::applyPageStyle(this);
}

PartyLedgerPage::~PartyLedgerPage() = default;

void PartyLedgerPage::setupUI()
{
    LedgerPageLayout::build(this, side.text, ui);
    connect(ui.quickButton, &QPushButton::clicked, this, &PartyLedgerPage::payPartyDue);
    gateWidget(ui.btnPrint, side.module, QStringLiteral("print"));

    connect(ui.btnRefresh, &QPushButton::clicked, this, &PartyLedgerPage::refresh);
    connect(ui.btnAction, &QPushButton::clicked, this, &PartyLedgerPage::payPartyDue);
    // A change of the selected entry runs refresh, so code that moves the selection itself blocks
    // the combo's signals and leaves one refresh to be called by hand.
    connect(ui.comboParty, &QComboBox::currentIndexChanged, this, &PartyLedgerPage::refresh);
    connect(ui.formatGroup, &QButtonGroup::idClicked, this, &PartyLedgerPage::onFormatChanged);
    connect(ui.presetGroup, &QButtonGroup::idClicked, this, &PartyLedgerPage::onPresetDateRange);
    // Each dateChanged restarts this timer, so stepping or typing through several dates ends in
    // one load, 250 ms after the last change.
    dateSettle = new QTimer(this);
    dateSettle->setSingleShot(true);
    dateSettle->setInterval(250);
    connect(dateSettle, &QTimer::timeout, this, &PartyLedgerPage::onDateFilterChanged);
    for (QDateEdit* edit : {ui.dateFrom, ui.dateTo}) {
        connect(edit, &QDateEdit::dateChanged, dateSettle, qOverload<>(&QTimer::start));
        // Pressing Enter or leaving the field loads at once if a change is still waiting. With
        // none pending it does nothing, so merely passing through the field costs no reload.
        connect(edit, &QDateEdit::editingFinished, this, [this] {
            if (dateSettle->isActive())
                onDateFilterChanged();
        });
    }
    connect(ui.tabs, &QTabWidget::currentChanged, this, &PartyLedgerPage::onTabChanged);
    connect(ui.btnPrint, &QPushButton::clicked, this, &PartyLedgerPage::printStatement);
    ledgerPager.bar = ui.ledgerPageBar;
    ledgerPager.pageSize = ui.ledgerPageBar.pageSize->currentData().toInt();
    ledgerPager.wire(this, [this] { loadLedgerTab(); });
    // The later tabs are wired as they are made.
    const auto wireTab = [this](LazyHost* host, ListPageKit::Pager* pager, ListPageKit::PageBar* bar,
                                std::function<void()> load) {
        // The bar's widgets are null until the tab is made, so copying the bar has to wait for
        // contentBuilt; a copy taken while wiring would leave the pager with null pointers.
        connect(host, &LazyHost::contentBuilt, this, [this, pager, bar, load] {
            pager->bar = *bar;
            pager->pageSize = bar->pageSize->currentData().toInt();
            pager->wire(this, load);
        });
    };
    wireTab(ui.documentsHost, &documentsPager, &ui.documentsPageBar, [this] { loadDocumentsTab(); });
    wireTab(ui.activitiesHost, &activitiesPager, &ui.activitiesPageBar, [this] { loadActivitiesTab(); });
    wireTab(ui.paymentsHost, &paymentsPager, &ui.paymentsPageBar, [this] { loadPaymentsTab(); });
    // The manage button doesn't exist before the payments tab is made, so its click and its edit
    // permission are set up here and not beside the other buttons.
    connect(ui.paymentsHost, &LazyHost::contentBuilt, this, [this] {
        connect(ui.manageButton, &QPushButton::clicked, this, &PartyLedgerPage::managePayments);
        gateWidget(ui.manageButton, side.module, QStringLiteral("edit"));
    });
}

// Gives the slice of rows the pager's page covers, end excluded: 120 rows, an offset of 100 and a
// page size of 50 give 100 to 120. qMin keeps first from passing rows, so an offset beyond the end
// yields an empty slice, not a negative count.
PartyLedgerPage::PageRows PartyLedgerPage::pageOf(ListPageKit::Pager& pager, int rows)
{
    pager.show(rows);
    PageRows page;
    page.first = qMin(rows, pager.offset());
    page.end = qMin(rows, page.first + pager.pageSize);
    return page;
}

// Lets a query that learns its total late ask which rows to fetch. The second number is a count,
// not an end: 120 rows with an offset of 100 and a page size of 50 give (100, 20). The pager is
// held by reference, so it must outlive the returned function.
PartyDocuments::Window PartyLedgerPage::pagerWindow(ListPageKit::Pager& pager)
{
    return [&pager](int total) {
        const PageRows page = pageOf(pager, total);
        return std::pair<int, int>(page.first, page.end - page.first);
    };
}

// Refills the selector without running refresh, so currentId and the tables still belong to the
// earlier selection until the caller refreshes, as openParty does. The picker is made on the first
// call and reused after that.
void PartyLedgerPage::rebuildCombo()
{
    if (!picker) {
        PartyPicker::Lookup lookup;
        lookup.idKey = side.idKey;
        lookup.page = [this](const QString& text, int) { return partyPage(text.trimmed()); };
        lookup.one = [this](const QString& id) { return partyRecord(id); };
        const QString idKey = side.idKey;
        // The prompt is the entry with an empty id, which refresh takes as no party chosen.
        picker = new PartyPicker(
            ui.comboParty, {{side.selectorPrompt, QString()}}, lookup,
            [idKey](const QVariantMap& party) {
                return QStringLiteral("%1 (%2) %3")
                    .arg(party.value(QStringLiteral("name")).toString(), party.value(idKey).toString(),
                         party.value(QStringLiteral("phone")).toString());
            },
            PartyPicker::UnknownText::Restore);
    }
    // One page of parties, not the whole book: the rest are found by typing.
    const QSignalBlocker block(ui.comboParty);
    picker->reload();
}

void PartyLedgerPage::openParty(const QString& id)
{
    rebuildCombo();
    // A negative index means the picker has no entry for the id. The selection then stays as the
    // reload left it, and refresh shows whatever that is.
    const int at = picker->entryOf(id);
    if (at >= 0) {
        // One load for one request: the refresh below reads the new selection.
        const QSignalBlocker block(ui.comboParty);
        ui.comboParty->setCurrentIndex(at);
    }
    refresh();
}

void PartyLedgerPage::refresh()
{
    // A refresh only reads. Unapplied advances are already counted in the party's due, so
    // nothing has to be settled (or queued for sync) just to show the page.
    currentId = ui.comboParty->currentData().toString();
    // The ledger opens at its last page, while the other tabs open at their first.
    ledgerToLatest = true;
    documentsPager.page = 0;
    activitiesPager.page = 0;
    paymentsPager.page = 0;
    if (currentId.isEmpty()) {
        LedgerPageLayout::showNoParty(ui, side.text.nameAtStart);
        return;
    }
    loadHeader(currentId);
    ui.btnAction->setEnabled(true);
    // The showing tab alone is loaded. A tab chosen later comes through the same slot and starts
    // from the page numbers reset above.
    onTabChanged(ui.tabs->currentIndex());
}

void PartyLedgerPage::loadHeader(const QString& id)
{
    const QVariantMap party = partyRecord(id);
    if (party.isEmpty())
        return;
    // The payment dialogs take their titles from currentName, and the statement falls back on it,
    // so the header has to be loaded before those actions run.
    currentName = party.value(QStringLiteral("name")).toString();
    LedgerPageLayout::showHeader(ui, headerLines(party), partyDue(id));
}

// Sums what the due payments from one date to the other took off the opening balance. The full
// amount doesn't count: a payment of 500 with 200 applied to the opening adds 200.
double PartyLedgerPage::openingPaidIn(const QDate& from, const QDate& to) const
{
    double paid = 0;
    for (const QVariantMap& p : PartyDocuments::duePaymentsIn(side.kind, currentId, from, to)) {
        // A payment without a readable date is left out of this sum, whereas inRange would let it
        // through.
        if (LedgerRows::rowDate(p.value(QStringLiteral("payment_date")).toString()).isValid())
            paid += p.value(QStringLiteral("opening_applied")).toDouble();
    }
    return paid;
}

void PartyLedgerPage::clearSummary()
{
    LedgerPageLayout::clearFigures(ui);
}

// ledgerToLatest isn't set, so a change of format doesn't ask for the last page again.
// prepareLedgerTable sees that the format differs from ledgerColumnsFormat and lays out the
// columns anew.
void PartyLedgerPage::onFormatChanged(int id)
{
    currentFormat = id;
    loadLedgerTab();
}

void PartyLedgerPage::onDateFilterChanged()
{
    // The presets and editingFinished call this directly, perhaps while the timer is still
    // counting; without the stop it would fire later and load the same range twice.
    dateSettle->stop();
    ledgerToLatest = true;
    documentsPager.page = 0;
    paymentsPager.page = 0;
    // The ledger reloads whichever tab is showing. The documents and payments are loaded only
    // while their tab is current, since their tables are null until it is first chosen; at other
    // times they pick up the new range when the user turns to them.
    loadLedgerTab();
    if (ui.tabs->currentIndex() == 1)
        loadDocumentsTab();
    else if (ui.tabs->currentIndex() == 2)
        loadPaymentsTab();
}

// The tab's content is made before anything is loaded, because the loaders write to tables that
// content() creates and use pagers that the contentBuilt handlers fill.
void PartyLedgerPage::onTabChanged(int index)
{
    // A tab's widgets are made when it is first chosen, even before a party is.
    if (auto* host = qobject_cast<LazyHost*>(ui.tabs->widget(index)))
        host->content();
    if (currentId.isEmpty())
        return;
    switch (index) {
    case 0:
        loadLedgerTab();
        break;
    case 1:
        loadDocumentsTab();
        break;
    case 2:
        loadPaymentsTab();
        break;
    case 3:
        loadActivitiesTab();
        break;
    default:
        break;
    }
}

QString PartyLedgerPage::money(double v) const
{
    return UiStyle::money(v);
}

QString PartyLedgerPage::formatDate(const QString& dt) const
{
    return LedgerRows::formatDate(dt);
}

void PartyLedgerPage::onPresetDateRange(int preset)
{
    // Both dates change without the per-field signals that would start the timer, so the reload
    // has to be called by hand, and it runs without the 250 ms wait.
    LedgerPageLayout::applyPreset(ui, preset);
    onDateFilterChanged();
}

// Reads one page of the ledger through read, which takes the page size and page number, and
// readies the table for it: columns, row count and, where one is due, the opening row. The entries
// themselves are left to the caller, who places them with the returned range.
PartyLedgerPage::LedgerRange PartyLedgerPage::prepareLedgerTable(const std::function<PartyLedger::Page(int, int)>& read)
{
    QTableWidget* table = ui.ledgerTable;
    LedgerRange range;
    range.compact = currentFormat == 2;
    const QStringList headers = range.compact
        ? QStringList{QStringLiteral("Date"), QStringLiteral("Transaction"), QStringLiteral("Debit"),
                      QStringLiteral("Credit"), QStringLiteral("Balance"), QStringLiteral("Action")}
        : QStringList{QStringLiteral("Date"), QStringLiteral("Reference No"), QStringLiteral("Type"),
                      QStringLiteral("Location"), QStringLiteral("Payment Status"), QStringLiteral("Debit"),
                      QStringLiteral("Credit"), QStringLiteral("Discount"), QStringLiteral("Balance"),
                      QStringLiteral("Payment Method"), QStringLiteral("Others"), QStringLiteral("Action")};
    // The action column comes last in both layouts: index 5 of the six compact columns, 11 of the
    // twelve full ones.
    range.actionColumn = int(headers.size()) - 1;
    // The columns and the look are set when the format changes, not at every load: a new
    // style sheet polishes every cell widget of the table again.
    if (ledgerColumnsFormat != currentFormat) {
        ledgerColumnsFormat = currentFormat;
        table->setColumnCount(int(headers.size()));
        table->setHorizontalHeaderLabels(headers);
        LedgerKit::styleTable(table, side.text.summaryColor, 190);
        // Dates, references, amounts and balances are read whole; the words share the rest.
        const QList<int> whole = range.compact ? QList<int>{0, 2, 3, 4} : QList<int>{0, 1, 2, 4, 5, 6, 7, 8};
        ColumnFit::fit(table, whole, {range.actionColumn});
    }

    // The balances run over the whole history: the page comes with what stood before the
    // range and before its first row.
    if (ledgerToLatest)
        ledgerPager.page = std::numeric_limits<int>::max() / 2;
    // The flag serves one read, so later paging isn't thrown back to the end. The huge page number
    // stands for the last page, and read answers with the page it used; storing that answer keeps
    // the pager from stepping on from the huge number.
    ledgerToLatest = false;
    const PartyLedger::Page history = read(ledgerPager.pageSize, ledgerPager.page);
    ledgerPager.page = history.page;
    ledgerPager.show(history.total);
    range.page = history;
    // These count entries in the whole range, not table rows, with the end excluded: a page that
    // starts at 100 and holds 20 rows runs from 100 to 120.
    range.pageFirst = history.first;
    range.pageEnd = history.first + int(history.rows.size());
    const int pageRows = range.pageEnd - range.pageFirst;

    // A party with nothing before the range has nothing to bring forward: no opening row
    // (a new customer's ledger began with an empty "Opening Balance" line).
    if (range.compact || !history.anythingBefore || range.pageFirst > 0) {
        // Here each table row is an entry. The compact layout and the pages after the first carry
        // no opening line.
        table->setRowCount(pageRows);
        return range;
    }
    table->setRowCount(pageRows + 1);
    // Dated as the rows under it are (year first).
    const QStringList opening{ui.dateFrom->date().toString(Qt::ISODate), QStringLiteral("—"),
                              QStringLiteral("Opening Balance"), QString(), QString(), QString(), QString(),
                              QString(), LedgerRows::balanceText(history.broughtForward, side.supplier), QString(), QString(),
                              QString()};
    // The list has one text for each of the twelve full columns, with the balance brought forward
    // ninth, under Balance; a change to the headers needs the same change in this list.
    for (int c = 0; c < opening.size(); ++c)
        table->setItem(0, c, LedgerRows::cell(opening.at(c)));
    // The first entry of the page goes into table row 1, below the opening line.
    range.firstRow = 1;
    return range;
}

void PartyLedgerPage::loadPaymentsTab()
{
    QTableWidget* table = ui.paymentsTable;
    // Emptied before the party check, so rows of an earlier party don't stay when none is chosen.
    table->setRowCount(0);
    if (currentId.isEmpty())
        return;
    const QDate from = ui.dateFrom->date();
    const QDate to = ui.dateTo->date();
    QList<QVariantMap> invoicePayments;
    for (const QVariantMap& p : documentPayments(currentId)) {
        if (LedgerRows::inRange(p.value(QStringLiteral("payment_date")).toString(), from, to))
            invoicePayments.append(p);
    }
    const QList<QVariantMap> openingPayments = PartyDocuments::duePaymentsIn(side.kind, currentId, from, to);
    // One page is drawn: of the payments, else of what the documents say was paid.
    int first = 0;
    int end = 0;
    if (invoicePayments.isEmpty() && openingPayments.isEmpty()) {
        // Nothing recorded as a payment: what the documents themselves say was paid.
        for (const QVariantMap& doc : paidDocumentsPage(currentId, from, to, pagerWindow(paymentsPager)).rows) {
            const QString date = doc.value(side.docDateKey).toString();
            invoicePayments.append({{QStringLiteral("payment_date"), date},
                                    {QStringLiteral("invoice_ref"), doc.value(side.docIdKey)},
                                    {QStringLiteral("amount"), doc.value(QStringLiteral("paid"))},
                                    {QStringLiteral("payment_method"), doc.value(QStringLiteral("payment_method"))},
                                    {QStringLiteral("description"), doc.value(QStringLiteral("notes"))}});
        }
        // The window has already cut these rows to one page, so first stays 0 and all of them are
        // drawn.
        end = int(invoicePayments.size());
    } else {
        // Both lists are paged as one run, document payments first: with 30 of them, 40 due
        // payments and a page size of 50, the first page draws all 30 and then 20 due payments.
        const PageRows page = pageOf(paymentsPager, int(invoicePayments.size() + openingPayments.size()));
        first = page.first;
        end = page.end;
    }
    table->setRowCount(end - first);
    int r = 0;
    int at = 0;
    for (const QVariantMap& p : std::as_const(invoicePayments)) {
        // at is raised between the two tests, so the second sees the position counted from one.
        // With first 50 and end 100, index 49 is skipped, 50 to 99 are drawn, and index 100 fails
        // because at is then 101.
        if (at++ < first || at > end)
            continue;
        const QString ref = p.value(QStringLiteral("invoice_ref")).toString();
        const QString method = p.value(QStringLiteral("payment_method")).toString().trimmed();
        const QStringList cells{formatDate(p.value(QStringLiteral("payment_date")).toString()),
                                side.paymentPrefix + ref, money(p.value(QStringLiteral("amount")).toDouble()),
                                method.isEmpty() ? QStringLiteral("—") : method,
                                ref + QStringLiteral(" (") + side.paymentSource + QLatin1Char(')'),
                                p.value(QStringLiteral("description")).toString()};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, LedgerRows::cell(cells.at(c)));
        ++r;
    }
    for (const QVariantMap& p : std::as_const(openingPayments)) {
        // at and r carry on from the first loop, which makes the due payments follow the document
        // payments in both the paging and the table.
        if (at++ < first || at > end)
            continue;
        const QStringList cells{
            formatDate(p.value(QStringLiteral("payment_date")).toString()),
            QStringLiteral("DUE-") + p.value(QStringLiteral("id")).toString(),
            money(p.value(QStringLiteral("amount")).toDouble()), p.value(QStringLiteral("payment_method")).toString(),
            side.fifoLabel,
            QStringLiteral("Opening applied %1; discount %2")
                .arg(money(p.value(QStringLiteral("opening_applied")).toDouble()),
                     money(p.value(QStringLiteral("discount")).toDouble()))};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, LedgerRows::cell(cells.at(c)));
        ++r;
    }
}

// Serves both the top-bar button and the quick button. The due is read again when the dialog
// opens, and leaving the dialog without an entry writes nothing.
void PartyLedgerPage::payPartyDue()
{
    if (!requireModuleAction(this, side.payModule, QStringLiteral("create")))
        return;
    if (currentId.isEmpty()) {
        Dialogs::information(this, LanguageManager::currentText(side.supplier ? QStringLiteral("Pay")
                                                                              : QStringLiteral("Collect")),
                             LanguageManager::currentText(side.nothingChosen));
        return;
    }
    LedgerRows::DueEntry entry;
    if (!DueDialog::run(this, side.supplier, side.dialogTitle + currentName, currentName,
                                  partyDue(currentId), &entry))
        return;
    // The settlement and its money posting are one write: a refused posting leaves the due
    // as it was and nothing is reported as done.
    QString err;
    if (!settlePartyDue(entry, &err)) {
        Dialogs::warning(this, LanguageManager::currentText(side.failedTitle), err);
        return;
    }
    // Each part in the chosen language, so the box is one language whole.
    const QString discountPart =
        entry.discount > 0.009
            ? LanguageManager::currentText(QStringLiteral(" (discount %1)")).arg(money(entry.discount))
            : QString();
    // Both values go into one arg call, which fills the places in a single pass, so a percent sign
    // inside the discount text can't be taken for a place. A discount of 0.009 or less leaves that
    // part empty.
    Dialogs::information(this, LanguageManager::currentText(side.doneTitle),
                         LanguageManager::currentText(side.doneText).arg(money(entry.amount), discountPart));
    refresh();
}

void PartyLedgerPage::payDocumentDue(const QString& documentId, double dueAmount)
{
    if (!requireModuleAction(this, side.payModule, QStringLiteral("create")))
        return;
    // A due of 0.009 or less counts as settled, so no dialog opens, while 0.01 still does.
    if (documentId.isEmpty() || dueAmount <= 0.009)
        return;
    LedgerRows::DueEntry entry;
    if (!DueDialog::run(this, side.supplier, side.documentTitle.arg(documentId, currentName), currentName,
                                  dueAmount, &entry))
        return;
    QString err;
    if (!settleDocumentDue(documentId, entry, &err)) {
        Dialogs::warning(this, LanguageManager::currentText(side.failedTitle), err);
        return;
    }
    Dialogs::information(this, LanguageManager::currentText(side.doneTitle),
                         LanguageManager::currentText(side.documentDoneText).arg(documentId, money(entry.amount)));
    // Paying one document also changes the party's due and its ledger, so the whole page is read
    // again.
    refresh();
}

void PartyLedgerPage::managePayments()
{
    if (currentId.isEmpty())
        return;
    LedgerPageLayout::runPaymentsDialog(this, side.kind, currentId, currentName);
    // The dialog reports nothing back, so the page is read again even when no payment was changed.
    refresh();
}

void PartyLedgerPage::printStatement()
{
    if (!requireModuleAction(this, side.module, QStringLiteral("print")))
        return;
    if (currentId.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Print"),
                             QStringLiteral("Please select a %1 first.").arg(side.kind));
        return;
    }
    // The name is read afresh, so a party renamed since the header was loaded prints under its
    // present name; a missing or blank one falls back on the header's.
    QString name = partyRecord(currentId).value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        name = currentName;
    LedgerPrint::printHtml(this, statementHtml(name), QStringLiteral("Print / Save PDF — ") + name,
                           QStringLiteral("Statement ") + name);
}
