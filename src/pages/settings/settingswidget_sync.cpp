// The "Sync" panel: the sync engine's state with the manual actions, and the open
// conflicts with their resolution.

#include "pages/settings/settingswidget.h"

#include "pages/settings/figurecorrectionscard.h"
#include "pages/settings/settingslayoutkit.h"
#include "sync/conflictmanager.h"
#include "sync/docconflicts.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "sync/transferreceiptbook.h"
#include "sync/waitingelsewhere.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/showntext.h"
#include "ui/uistyle.h"

#include <algorithm>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace SettingsKit;

namespace {

// Conflicts are few in practice; a table never holds more than this many at once.
constexpr int kConflictRowsShown = 200;

// ConflictColumns comes last, so its value is the number of columns: 4. It sizes the table and
// bounds the cell loop in onRefreshConflicts. A new column goes before it, and then needs a header
// label and one more cell in each branch that fills a row, in this same order.
enum ConflictColumn { RecordColumn = 0, LocalColumn, RemoteColumn, InForceColumn, ConflictColumns };

// The text is looked up with its %1 marks still in it and callers fill them afterwards, so the
// lookup key stays the same whatever the figures are. onRefreshConflicts also hands this function
// to ConflictManager::summaryOf as a callback, so its signature matters there too.
QString shown(const char* english)
{
    return LanguageManager::currentText(QLatin1String(english));
}

// Who made one side of a sale's conflict: this device, or the other one by its name.
QString sideOwner(const DocConflicts::Side& side, bool local)
{
    // An empty name adds nothing, not even empty brackets.
    const QString who = side.who.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(side.who);
    // Being the local side is not enough to be called "This device": a local side that carries a
    // device name falls through and is shown by that name. With no device and who "owner", the
    // local side reads "This device (owner)" and the remote one "Another device (owner)".
    if (local && side.device.isEmpty())
        return shown("This device") + who;
    return (side.device.isEmpty() ? shown("Another device") : side.device) + who;
}

// A restaurant order's side: the bill (what it paid, on which sale, for which dishes), or the
// cancel that met it and why.
QString orderMeetingSide(const DocConflicts::Side& side)
{
    // The first entry of lines has a meaning of its own: the sale's reference on a paid side, the
    // reason on a cancelled one. The dishes start at the second entry. value(0) and mid(1) both
    // accept an empty list and then give empty text.
    const QString first = side.lines.value(0);
    const QString rest = side.lines.mid(1).join(QStringLiteral("\n"));
    if (side.deleted)
        return shown("Cancelled the order:\n%1").arg(first);
    // All three values go into one arg call, which replaces the marks in a single pass. Chained
    // calls would also replace a "%2" that happened to stand inside a dish's name.
    return shown("Paid %1 on sale %2\n%3").arg(UiStyle::moneyOrZero(side.paid, -1), first, rest);
}

// recordText calls this for "billed_twice" and "paid_cancelled" alone, so whatever is not the
// first is worded as the second. A further reason sent here needs its own test.
QString orderMeetingRecord(const DocConflicts::Entry& e)
{
    // The number is taken from whichever side has one, the local side first.
    const QString order = shown("Restaurant order %1").arg(e.local.number.isEmpty() ? e.remote.number : e.local.number);
    if (e.reason == QLatin1String("billed_twice"))
        return order + QLatin1Char('\n') + shown("billed on two devices:\nboth sales stand");
    return order + QLatin1Char('\n') + shown("paid on one device, cancelled on another:\nthe bill stands");
}

// A customer, a supplier, a product, a job sheet or a repair device met under its code.
bool isCodedRecord(const DocConflicts::Entry& e)
{
    // The same kinds are named one by one in recordText, where the last case is a plain "else"
    // reading "Device". A kind added here without a case there would be shown as a device.
    for (const char* kind : {"customer", "supplier", "item", "job", "device"}) {
        if (e.recordType == QLatin1String(kind))
            return true;
    }
    return false;
}

// What one side says, in the shop's words: its lines and figures, or that it deleted the
// invoice, or what it collected.
QString sideText(const DocConflicts::Entry& e, const DocConflicts::Side& side, bool local)
{
    // The order of the tests matters. Reasons with their own wording come first, because some of
    // them use side.deleted in their own sense: for "loan_deleted" it means the loan, not an
    // invoice. The general deletion test follows, then coded records, which have no quantity or
    // total to show and so must be caught before the two invoice layouts at the end.
    QString says;
    if (e.reason == QLatin1String("overpaid"))
        says = shown("Collected %1").arg(UiStyle::moneyOrZero(side.collected, -1));
    else if (e.reason == QLatin1String("paid_cancelled") || e.reason == QLatin1String("billed_twice"))
        says = orderMeetingSide(side);
    else if (e.reason == QLatin1String("paid_twice"))
        says = shown("Paid %1\n%2").arg(UiStyle::moneyOrZero(side.paid, -1), side.lines.join(QStringLiteral("\n")));
    else if (e.reason == QLatin1String("slip_cancelled"))
        says = side.deleted || side.paid <= 0 ? shown("Cancelled the slip")
                                              : shown("Paid %1\n%2").arg(UiStyle::moneyOrZero(side.paid, -1),
                                                                         side.lines.join(QStringLiteral("\n")));
    else if (e.reason == QLatin1String("loan_deleted"))
        says = side.deleted ? shown("Deleted the loan")
             : side.paid > 0 ? shown("Repaid %1").arg(UiStyle::moneyOrZero(side.paid, -1))
                             : shown("Changed the loan");
    else if (e.reason == QLatin1String("returned"))
        says = shown("Return %1\n%2\nworth %3, refund %4")
                   .arg(side.number, side.lines.join(QStringLiteral("\n")), UiStyle::moneyOrZero(side.total, -1),
                        UiStyle::moneyOrZero(side.paid, -1));
    else if (e.reason == QLatin1String("serial"))
        says = shown("Invoice %1\n%2\nserial %3\ntotal %4, paid %5")
                   .arg(side.number, side.lines.join(QStringLiteral("\n")), side.serials.join(QStringLiteral(", ")),
                        UiStyle::moneyOrZero(side.total, -1), UiStyle::moneyOrZero(side.paid, -1));
    else if (e.reason == QLatin1String("linked"))
        says = shown("Linked %1\ninto %2").arg(UiStyle::moneyOrZero(side.paid, -1), side.account);
    else if (side.deleted)
        says = shown("Deleted the invoice");
    else if (isCodedRecord(e))
        says = side.enteredAs.isEmpty() ? shown("%1\n%2").arg(side.number, side.lines.join(QStringLiteral("\n")))
                                        : shown("Entered again as %1\n%2")
                                              .arg(side.enteredAs, side.lines.join(QStringLiteral("\n")));
    else if (e.reason == QLatin1String("taken") && !side.enteredAs.isEmpty())
        says = shown("Entered again as %1\n%2\nqty %3, total %4\npaid %5")
                   .arg(side.enteredAs, side.lines.join(QStringLiteral("\n")), QString::number(side.qty, 'g', 6),
                        UiStyle::moneyOrZero(side.total, -1), UiStyle::moneyOrZero(side.paid, -1));
    else
        says = shown("%1\nqty %2, total %3\npaid %4")
                   .arg(side.lines.join(QStringLiteral("\n")), QString::number(side.qty, 'g', 6),
                        UiStyle::moneyOrZero(side.total, -1), UiStyle::moneyOrZero(side.paid, -1));
    // The owner's line is put in front here for every reason, so the branches above supply only
    // what the side says.
    return sideOwner(side, local) + QStringLiteral(":\n") + says;
}

// The first line of the result must name the record on its own. onRefreshConflicts cuts the text
// at the first line break and the confirmation in resolveSelectedConflict quotes that piece, so
// the explanation always starts on a second line.
QString recordText(const DocConflicts::Entry& e)
{
    if (e.reason == QLatin1String("paid_cancelled") || e.reason == QLatin1String("billed_twice"))
        return orderMeetingRecord(e);
    if (e.reason == QLatin1String("loan_deleted")) {
        // Only the side in force decides the outcome. If the local side is not in force and the
        // remote side is marked deleted, the deletion stands; if the local side is in force and
        // not deleted, the loan stands, whatever the remote side says.
        const bool deletionStands = e.local.inForce ? e.local.deleted : e.remote.deleted;
        return shown("Loan %1").arg(e.local.number.isEmpty() ? e.remote.number : e.local.number) + QLatin1Char('\n')
            + (deletionStands ? shown("deleted on one device, repaid on another:\nthe deletion stands")
                              : shown("deleted on one device, repaid on another:\nthe loan stands"));
    }
    if (e.reason == QLatin1String("slip_cancelled")) {
        // For salary slips the first entry of lines is the name the salary is for. It comes from
        // the local side unless that side has no lines at all; if neither has any, the name is
        // left empty.
        const QString who = (e.local.lines.isEmpty() ? e.remote.lines : e.local.lines).value(0);
        const DocConflicts::Side& standing = e.local.inForce ? e.local : e.remote;
        // A standing side that paid 0 counts as cancelled even when it is not marked deleted.
        // sideText uses the same test for its "Cancelled the slip", so the two must change
        // together or the heading would contradict the cell beside it.
        return shown("Salary of %1 for %2").arg(who, e.local.number.isEmpty() ? e.remote.number : e.local.number)
            + QLatin1Char('\n')
            + (standing.deleted || standing.paid <= 0 ? shown("paid on one device, cancelled on another:\nthe cancel stands")
                                                      : shown("paid on one device, cancelled on another:\nthe payment stands"));
    }
    if (e.reason == QLatin1String("paid_twice")) {
        const QString who = (e.local.lines.isEmpty() ? e.remote.lines : e.local.lines).value(0);
        return shown("Salary of %1 for %2").arg(who, e.local.number.isEmpty() ? e.remote.number : e.local.number)
            + QLatin1Char('\n') + shown("paid on two devices:\nthe second payment was taken back");
    }
    // For coded records the reason is not looked at from here on: whatever it is, the heading says
    // that one code was given twice. The test stands before the invoice heading below, which would
    // otherwise call a customer or a product a sale invoice.
    if (isCodedRecord(e)) {
        const QString kind = e.recordType == QLatin1String("customer") ? shown("Customer %1")
            : e.recordType == QLatin1String("supplier")                ? shown("Supplier %1")
            : e.recordType == QLatin1String("item")                    ? shown("Product %1")
            : e.recordType == QLatin1String("job")                     ? shown("Job sheet %1")
                                                                       : shown("Device %1");
        return kind.arg(e.recordId) + QLatin1Char('\n') + shown("one code given to\ntwo different records");
    }
    // Only "purchase" gets the purchase wording; any other record type that comes this far is
    // headed as a sale invoice. The heading ends with its line break, so each return below adds
    // just the explanation.
    const QString record = (e.recordType == QLatin1String("purchase") ? shown("Purchase invoice %1") : shown("Sale invoice %1"))
                               .arg(e.recordId)
        + QLatin1Char('\n');
    if (e.reason == QLatin1String("overpaid"))
        return record + shown("paid beyond its total:\nthe customer is owed %1").arg(UiStyle::moneyOrZero(e.owed, -1));
    if (e.reason == QLatin1String("edited"))
        return record + shown("edited on two devices");
    if (e.reason == QLatin1String("taken"))
        return record + shown("one number given to\ntwo different invoices");
    if (e.reason == QLatin1String("returned"))
        return record + shown("return beyond what was sold:\nthe same goods taken back twice");
    if (e.reason == QLatin1String("linked"))
        return record + shown("paid into no account,\nlinked on two devices");
    if (e.reason == QLatin1String("serial")) {
        // One side's serials are enough, as the meeting is about the same serial on both; the
        // remote list is used only when the local one is empty.
        const QStringList serials = e.local.serials.isEmpty() ? e.remote.serials : e.local.serials;
        return record + shown("serial sold twice:\n%1 on two invoices").arg(serials.join(QStringLiteral(", ")));
    }
    // The remaining case: any reason not matched above, a new one included, is described as a
    // deletion that met a change.
    return record + shown("deleted on one device,\nchanged on another");
}

// One side of a meeting of two receipts of a transfer: who received, and what of each product.
QString receiptSideText(const QList<TransferReceiptBook::MeetingLine>& lines, const QString& who, bool here)
{
    // One product can give up to three parts, and amounts of zero give none. A line with received
    // 8, damaged 1 and shortage 1 becomes three rows of text; one with received 10 and nothing
    // else becomes a single row.
    QStringList parts;
    for (const TransferReceiptBook::MeetingLine& l : lines) {
        // At most six significant digits and no trailing zeros: 2.0 is written as 2 and 1.50 as
        // 1.5.
        const auto quantity = [](double v) { return QString::number(v, 'g', 6); };
        if (l.received > 0)
            parts << QStringLiteral("%1 × %2").arg(quantity(l.received), l.name);
        if (l.damaged > 0)
            parts << shown("%1 × %2 damaged").arg(quantity(l.damaged), l.name);
        if (l.shortage > 0)
            parts << shown("%1 × %2 short").arg(quantity(l.shortage), l.name);
    }
    // When the receipt was made here, the name in who is not used at all.
    const QString by = here ? shown("This device") : who.isEmpty() ? shown("Another device") : who;
    return by + QLatin1Char('\n') + parts.join(QLatin1Char('\n'));
}

// The value travels to runSync as a plain int. Its switch names the first two and treats any other
// number as PullEverything, so a new action needs a case of its own there.
enum SyncAction { SyncEverything = 0, PushOnly = 1, PullEverything = 2 };

// Runs `shown` each time the watched panel comes on screen.
class SyncPanelShowWatch final : public QObject
{
public:
    // The panel becomes the parent, so the watch is deleted together with it. That is why
    // buildSyncPanel can create one with new and keep no pointer. The panel must not be null, as
    // the filter is installed on it at once.
    SyncPanelShowWatch(QWidget* panel, std::function<void()> shown)
        : QObject(panel)
        , m_shown(std::move(shown))
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the event before the panel handles it, so the callback runs first.
        // Comparing with parent() keeps it to the panel itself, should the filter ever be
        // installed on another object as well.
        if (event->type() == QEvent::Show && watched == parent())
            m_shown();
        // Returning false passes the event on. Returning true would hide it from the panel and
        // from the other watch installed on the same page.
        return false;
    }

private:
    std::function<void()> m_shown;
};

} // namespace

// Builds the page from top to bottom as state card, corrections card and conflict card, and stores
// in members the widgets that the other methods use. The tiles get their figures before it
// returns, but the conflict table is left with no rows: onRefreshConflicts fills it.
QWidget* SettingsWidget::buildSyncPanel()
{
    QVBoxLayout* root = nullptr;
    QWidget* page = makePanel(&root);

    QVBoxLayout* state = nullptr;
    QFrame* stateCard = SettingsKit::makeSection(&state, QStringLiteral("☁️"), QStringLiteral("Cloud Sync"),
                                    QStringLiteral("Push local changes and pull updates from other devices"),
                                    QStringLiteral("#2563eb"));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // refreshSync tests only m_syncAuto before it writes to all three labels, so the three have to
    // be created together and before anything that can call it.
    m_syncAuto = new QLabel;
    m_syncPending = new QLabel;
    m_syncResult = new QLabel;
    tiles->addWidget(infoTile(m_syncAuto), 1);
    tiles->addWidget(infoTile(m_syncPending), 1);
    tiles->addWidget(infoTile(m_syncResult), 1);
    state->addLayout(tiles);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_btnSyncNow = makeBtn(QStringLiteral("Sync Now"), QStringLiteral("#16a34a"), false, 120, 14);
    m_btnPush = makeBtn(QStringLiteral("Push Pending"), QStringLiteral("#2563eb"), true, 130, 14);
    m_btnPull = makeBtn(QStringLiteral("Pull Remote"), QStringLiteral("#2563eb"), true, 130, 14);
    actions->addWidget(m_btnSyncNow);
    actions->addWidget(m_btnPush);
    actions->addWidget(m_btnPull);
    actions->addStretch();
    state->addLayout(actions);
    state->addWidget(noteLabel(QStringLiteral(
        "Local edits are pushed automatically in the background. Use Sync Now to push and pull everything "
        "immediately, for example after working offline.")));
    root->addWidget(stateCard);

    connect(m_btnSyncNow, &QPushButton::clicked, this, [this] { runSync(SyncEverything); });
    connect(m_btnPush, &QPushButton::clicked, this, [this] { runSync(PushOnly); });
    connect(m_btnPull, &QPushButton::clicked, this, [this] { runSync(PullEverything); });
    SyncManager& sync = SyncManager::instance();
    // With this as the context object the connections end when the widget is destroyed, so the
    // sync manager, which is shared, cannot call into a deleted page.
    connect(&sync, &SyncManager::autoSyncFinished, this, [this] { refreshSync(); });
    connect(&sync, &SyncManager::syncStateChanged, this, [this] { refreshSync(); });
    // What waits changes with every sale, and no signal says so: the figures are read again
    // each time the panel is shown (a few bounded reads).
    new SyncPanelShowWatch(page, [this] { refreshSync(); });

    QVBoxLayout* conflicts = nullptr;
    QFrame* conflictCard = SettingsKit::makeSection(&conflicts, QStringLiteral("⚠️"), QStringLiteral("Sync Conflicts"),
                                       QStringLiteral("Resolve records that changed on two devices"),
                                       QStringLiteral("#ea580c"));
    tblConflicts = new QTableWidget(0, ConflictColumns);
    tblConflicts->setHorizontalHeaderLabels({QStringLiteral("Record"), QStringLiteral("This device"),
                                             QStringLiteral("Other device"), QStringLiteral("In force until you choose")});
    // Versions can run over many lines and the user has to compare them before choosing, so the
    // text wraps and is not shortened with dots.
    tblConflicts->setWordWrap(true);
    tblConflicts->setTextElideMode(Qt::ElideNone);
    // The font is the widget's own, not the style sheet's: the rows' heights are measured
    // with it.
    QFont cellFont = tblConflicts->font();
    cellFont.setPixelSize(13);
    tblConflicts->setFont(cellFont);
    // The record and the two versions take the width; the state and the time what they need.
    QHeaderView* header = tblConflicts->horizontalHeader();
    for (const int c : {int(RecordColumn), int(LocalColumn), int(RemoteColumn)})
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(InForceColumn, QHeaderView::ResizeToContents);
    // A wrapped text takes its row's height from its column's width (at most 200 rows).
    tblConflicts->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A scroll bar that came and went would narrow the columns after the heights were taken.
    tblConflicts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tblConflicts->setSelectionBehavior(QAbstractItemView::SelectRows);
    // resolveSelectedConflict works on the current row alone. Selecting whole rows, one at a time,
    // keeps what is highlighted in step with what a choice will act on.
    tblConflicts->setSelectionMode(QAbstractItemView::SingleSelection);
    tblConflicts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblConflicts->verticalHeader()->setVisible(false);
    tblConflicts->setMinimumHeight(300);
    tblConflicts->setAlternatingRowColors(true);
    tblConflicts->setStyleSheet(QStringLiteral(
        "QTableWidget { border:1px solid #e9ecef; border-radius:8px; gridline-color:#f1f3f5; } "
        // Padding the rows' measure does not see would cut their wrapped lines.
        "QTableWidget::item { padding:0px; } "
        "QHeaderView::section { background:#f8fafc; border:none; padding:6px; font-weight:bold; color:#475569; }"));
    conflicts->addWidget(tblConflicts);
    auto* conflictButtons = new QHBoxLayout;
    conflictButtons->setSpacing(10);
    btnRefreshConflicts = makeBtn(QStringLiteral("Refresh"), QStringLiteral("#2563eb"), true, 100, 14);
    btnResolveLocal = makeBtn(QStringLiteral("Keep Local"), QStringLiteral("#d97706"), false, 120, 14);
    btnResolveRemote = makeBtn(QStringLiteral("Keep Remote"), QStringLiteral("#7c3aed"), false, 130, 14);
    conflictButtons->addWidget(btnRefreshConflicts);
    conflictButtons->addWidget(btnResolveLocal);
    conflictButtons->addWidget(btnResolveRemote);
    conflictButtons->addStretch();
    conflicts->addLayout(conflictButtons);
    // What was put right waits for the owner's eye above the conflicts.
    auto* corrections = new FigureCorrectionsCard(page);
    root->addWidget(corrections);
    connect(&sync, &SyncManager::syncStateChanged, corrections, &FigureCorrectionsCard::refresh);
    // A second watch on the same page. Qt runs the filter installed last first, so on show the
    // corrections card is refreshed before the tiles; neither watch stops the event, so both run.
    new SyncPanelShowWatch(page, [corrections] { corrections->refresh(); });
    root->addWidget(conflictCard);
    root->addStretch();

    connect(btnRefreshConflicts, &QPushButton::clicked, this, &SettingsWidget::onRefreshConflicts);
    connect(btnResolveLocal, &QPushButton::clicked, this, &SettingsWidget::onResolveLocal);
    connect(btnResolveRemote, &QPushButton::clicked, this, &SettingsWidget::onResolveRemote);
    // Fills the tiles now, so they are not blank before the first show or sync signal. It has to
    // come after the labels are made.
    refreshSync();
    return page;
}

namespace {

// A tile's caption and value, written after the window's language pass: in the machine's
// language, its English kept for a later change of language. `figures` fill the %1 of the
// value's parts, in order.
void setSyncTile(QLabel* tile, const char* key, const QStringList& valueParts, const QStringList& figures = {})
{
    QString english;
    // This local string hides the shown() function of the same name for the rest of the body, so
    // translations here call LanguageManager directly.
    QString shown;
    // Both versions are built side by side, and each part is translated on its own before its
    // figure goes in. Parts {"%1 waiting to upload", "; %1 change(s) the cloud did not take wait
    // on this device"} with figures {"3", "2"} give "3 waiting to upload; 2 change(s) the cloud
    // did not take wait on this device".
    for (qsizetype i = 0; i < valueParts.size(); ++i) {
        const QString& part = valueParts.at(i);
        const QString translated = LanguageManager::currentText(part);
        // Figures are matched to parts by position. A null figure, or none at that position,
        // leaves the part as it is; an empty but non-null one still replaces the mark. Callers
        // pass QString() to hold the place of a part that has no mark.
        const bool filled = i < figures.size() && !figures.at(i).isNull();
        english += filled ? part.arg(figures.at(i)) : part;
        shown += filled ? translated.arg(figures.at(i)) : translated;
    }
    const QString caption = QLatin1String(key);
    ShownText::set(tile, keyValueText(caption, english), keyValueText(LanguageManager::currentText(caption), shown));
}

} // namespace

// Reads everything afresh and rewrites the three tiles, so it can be called at any time and in any
// order with the signals. It does nothing while the panel has not been built.
void SettingsWidget::refreshSync()
{
    if (!m_syncAuto)
        return;
    SyncManager& sync = SyncManager::instance();
    setSyncTile(m_syncAuto, "Auto sync",
                {sync.isAutoSyncRunning() ? QStringLiteral("Running") : QStringLiteral("Stopped")});
    // Every waiting row, however many: a backlog is shown as it is.
    const qint64 pending = sync.waitingRowCount();
    // Changes the cloud did not take wait on this device (its header lists them) or, as the
    // cloud tells the owner's device, on members' devices: the shop is not all synced then.
    const int heldHere = RefusedRecords::unsent();
    const QList<WaitingElsewhere::Device> elsewhere = WaitingElsewhere::ofSession();
    const int heldElsewhere = WaitingElsewhere::unsentOf(elsewhere);
    // A negative count means the count failed, and is told apart from zero so that a failure is
    // never shown as "Everything is synced". With pending 0 and heldHere 2 the text starts
    // "Nothing waits to upload" and the next part adds the 2 changes.
    QStringList pendingParts{pending > 0                          ? QStringLiteral("%1 waiting to upload")
                             : pending < 0                        ? QStringLiteral("Could not count the waiting changes")
                             : heldHere + heldElsewhere > 0 ? QStringLiteral("Nothing waits to upload")
                                                                  : QStringLiteral("Everything is synced")};
    // The first place is always taken, by a null figure when nothing is counted. Without it, the
    // figure of the next part would move up and be matched with the first part, leaving that next
    // part's mark unfilled.
    QStringList pendingFigures{pending > 0 ? QString::number(pending) : QString()};
    if (heldHere > 0) {
        pendingParts << QStringLiteral("; %1 change(s) the cloud did not take wait on this device");
        pendingFigures << QString::number(heldHere);
    }
    if (heldElsewhere > 0) {
        pendingParts << QStringLiteral("; %1 change(s) the cloud did not take wait on members' devices");
        pendingFigures << QString::number(heldElsewhere);
    }
    // Downloaded records that could not be applied yet are kept and tried again.
    const int parked = sync.parkedPullCount();
    if (parked > 0) {
        pendingParts << QStringLiteral("; %1 downloaded record(s) wait to be applied");
        pendingFigures << QString::number(parked);
    }
    setSyncTile(m_syncPending, "Pending changes", pendingParts, pendingFigures);
    const QString error = sync.lastSyncError();
    // A sync error goes before any held change. "No errors" is shown only when there is neither an
    // error nor a change held here or elsewhere.
    if (!error.isEmpty() || heldHere + heldElsewhere == 0) {
        setSyncTile(m_syncResult, "Last result", {error.isEmpty() ? QStringLiteral("No errors") : error});
        return;
    }
    // The cloud's newest reason, as it gave it: here first, else on the device that said last.
    if (heldHere > 0) {
        const QList<QVariantMap> newest = RefusedRecords::waiting(1).rows;
        // The lead and the reason are separate parts, so the lead can be translated while the
        // cloud's reason goes in unchanged. The null first figure belongs to the lead, which has
        // no mark.
        setSyncTile(m_syncResult, "Last result", {QStringLiteral("Not taken from this device:"), QStringLiteral(" %1")},
                    {QString(), newest.isEmpty() ? QString() : newest.first().value(QStringLiteral("reason")).toString()});
        return;
    }
    // Reached only when nothing is held here and the sum is not zero, so something is held
    // elsewhere. This relies on unsentOf giving 0 for an empty list, because first() must not be
    // called on one.
    const WaitingElsewhere::Device& last = elsewhere.first();
    setSyncTile(m_syncResult, "Last result", {QStringLiteral("Not taken from %1's device:"), QStringLiteral(" %1")},
                {last.member.isEmpty() ? last.email : last.member, last.reason});
}

// Runs one action to its end on the calling thread, then brings the tiles and the conflict table
// up to date. It is written to pass through to the end on failure as well, so that the cursor and
// the buttons are always put back.
void SettingsWidget::runSync(int mode)
{
    const QList<QPushButton*> buttons = {m_btnSyncNow, m_btnPush, m_btnPull};
    for (QPushButton* button : buttons)
        button->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Lets the disabled buttons and the wait cursor be painted before the call that holds up the
    // event loop. User input is left out, so a further click is not handled at this point.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    SyncManager& sync = SyncManager::instance();
    bool ok = false;
    switch (mode) {
    case SyncEverything:
        ok = sync.syncNow();
        break;
    case PushOnly:
        ok = sync.pushPendingOnly();
        break;
    default:
        ok = sync.pullAllRemote();
        break;
    }
    // Override cursors are stacked, so the one set above needs exactly one restore. A return added
    // between the two would leave the wait cursor on the whole application.
    QApplication::restoreOverrideCursor();
    for (QPushButton* button : buttons)
        button->setEnabled(true);
    refreshSync();
    // A false result without an error text means that nothing was done, not that something failed.
    // This has to follow refreshSync, which would otherwise write "No errors" over it.
    if (!ok && sync.lastSyncError().isEmpty())
        setSyncTile(m_syncResult, "Last result", {QStringLiteral("Nothing to do or sync not available")});
    // A sync can change which conflicts are open, so the table is read again whatever the result
    // was.
    onRefreshConflicts();
}

void SettingsWidget::onRefreshConflicts()
{
    if (!tblConflicts)
        return;
    const QList<QVariantMap> rows = ConflictManager::instance().openConflicts(kConflictRowsShown);
    // The old items are deleted before the row count changes, so no cell of an earlier reading is
    // left behind. With no open conflicts the table ends with zero rows.
    tblConflicts->clearContents();
    tblConflicts->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        QStringList cells;
        bool described = false;
        // The entry is used only if described comes back true. The tests run from the most
        // specific to the most general: a transfer's two receipts, a document conflict, a kind
        // with its own resolver, and last the bare type and number.
        const DocConflicts::Entry e = DocConflicts::describe(row, &described);
        TransferReceiptBook::Meeting receipts;
        if (TransferReceiptBook::describe(row, &receipts)) {
            // Keep This Device's keeps the receipt set aside; the other keeps what stands.
            cells << shown("Branch transfer %1\nreceived on two devices apart").arg(receipts.transferNo) + QLatin1Char('\n')
                         + receipts.createdAt
                  << shown("Set aside: %1").arg(receiptSideText(receipts.setAside, receipts.setAsideBy, receipts.setAsideHere))
                  << shown("Kept: %1").arg(receiptSideText(receipts.standing, receipts.standingBy, false))
                  << shown("What was kept");
        } else if (described) {
            // In an overpayment neither version replaces the other: both collections count, so the
            // last column names both and inForce is not consulted.
            const bool overpaid = e.reason == QLatin1String("overpaid");
            cells << recordText(e) + QLatin1Char('\n') + e.createdAt << sideText(e, e.local, true)
                  << sideText(e, e.remote, false)
                  << (overpaid ? shown("Both collections")
                               : e.local.inForce ? shown("This device's version") : shown("The other device's version"));
        } else if (ConflictManager::instance().hasOwnResolver(row.value(QStringLiteral("record_type")).toString())) {
            // A module's own meeting (a medicine batch sold beyond its stock apart), in its
            // own words; the stock stands as its movements left it.
            cells << ConflictManager::summaryOf(row, shown) + QLatin1Char('\n') + row.value(QStringLiteral("created_at")).toString()
                  << shown("Sold from the batch here") << shown("Sold from the batch on another device")
                  << shown("The stock its sales left");
        } else {
            // A record of another kind: its type and number as the cloud names them.
            cells << QStringLiteral("%1 %2\n%3")
                         .arg(row.value(QStringLiteral("record_type")).toString(),
                              row.value(QStringLiteral("record_id")).toString(),
                              row.value(QStringLiteral("created_at")).toString())
                  << shown("This device's version") << shown("The other device's version") << shown("This device's version");
        }
        for (int c = 0; c < ConflictColumns; ++c) {
            auto* cell = new QTableWidgetItem(cells.value(c));
            cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
            cell->setToolTip(cells.value(c));
            if (c == RecordColumn) {
                // The first cell carries what resolveSelectedConflict needs: the conflict's id,
                // the record's name for the question, and the record type. From "Sale invoice 15"
                // followed by "edited on two devices" on the next line, the name kept is "Sale
                // invoice 15". The roles must stay the same in both methods.
                cell->setData(Qt::UserRole, row.value(QStringLiteral("conflict_id")));
                cell->setData(Qt::UserRole + 1, cells.value(c).section(QLatin1Char('\n'), 0, 0));
                cell->setData(Qt::UserRole + 2, row.value(QStringLiteral("record_type")));
            }
            // The table takes ownership of the item, and deletes it on the next clearContents.
            tblConflicts->setItem(r, c, cell);
        }
    }
}

void SettingsWidget::onResolveLocal()
{
    resolveSelectedConflict(true);
}

void SettingsWidget::onResolveRemote()
{
    resolveSelectedConflict(false);
}

// Either choice overwrites one side for good, so it is confirmed with the record and the
// side that is lost named.
void SettingsWidget::resolveSelectedConflict(bool keepLocal)
{
    if (!tblConflicts)
        return;
    // With no current row this is -1, and the button then does nothing. The check for an item also
    // covers a row whose first cell was never set, as the reads below use that cell without
    // testing it.
    const int row = tblConflicts->currentRow();
    if (row < 0 || !tblConflicts->item(row, 0))
        return;
    if (!requireModuleAction(this, QStringLiteral("settings"), QStringLiteral("edit")))
        return;
    const QString conflictId = tblConflicts->item(row, RecordColumn)->data(Qt::UserRole).toString();
    const QString record = tblConflicts->item(row, RecordColumn)->data(Qt::UserRole + 1).toString();
    // Uses the record type stored in the row, with the same test that chose the row's wording in
    // onRefreshConflicts, so the question fits what the table shows.
    const bool ownEntry =
        ConflictManager::instance().hasOwnResolver(tblConflicts->item(row, RecordColumn)->data(Qt::UserRole + 2).toString());
    // Entries with their own resolver get the same question from either button, since no version
    // is discarded in that case. For the others the text says which side will be lost.
    const QString question = ownEntry
        ? shown("Mark %1 as checked?\n\nIts stock stays as the sales on both devices left it.").arg(record)
        : keepLocal ? QStringLiteral("Keep this computer's version of %1?\n\nThe version from the other device "
                                   "will be discarded.")
                        .arg(record)
                  : QStringLiteral("Keep the other device's version of %1?\n\nThe version on this computer "
                                   "will be overwritten.")
                        .arg(record);
    // No is the default button, so pressing Enter by habit does not discard a version.
    if (Dialogs::question(this, QStringLiteral("Conflict"), question, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const ConflictManager::Resolution choice = keepLocal ? ConflictManager::UseLocal : ConflictManager::UseRemote;
    ConflictManager& conflicts = ConflictManager::instance();
    // On failure the table is left as it was, with the row still there, so the user can try again
    // or choose the other side.
    if (!conflicts.resolveConflict(conflictId, choice)) {
        Dialogs::warning(this, QStringLiteral("Conflict"),
                         conflicts.lastError().isEmpty() ? QStringLiteral("Could not resolve conflict.")
                                                         : conflicts.lastError());
        return;
    }
    // The list is read again from ConflictManager rather than the row being removed by hand, so
    // the table keeps to what is still open.
    onRefreshConflicts();
}
