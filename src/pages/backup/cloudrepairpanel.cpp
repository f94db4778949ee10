/*
 * Builds the Cloud Repair page and steers one repair run from unlock to final message.
 * onRepairUnlock opens the body, onCloudRepairRun collects the ticked module keys and hands them
 * to the shared upload job, and that job's signals drive onRepairProgress and onRepairFinished.
 * Two flags guard the flow: m_busy blocks a second start, and m_repairRunning tells the job's
 * signals for this panel's run from those of other work. Counts are cached by readModuleCounts
 * when the page is shown, and the summary is rebuilt from that cache at each tick. A finished run,
 * a failed start and leaving the page all end in lockCloudRepair, so the next run needs a fresh
 * unlock.
 */
#include "pages/backup/cloudrepairpanel.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backuppanelkit.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/showntext.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

using namespace BackupKit;
using namespace BackupPanelKit;

namespace {

// One row of the module list. The pointers refer to string literals, so nothing here is owned or
// freed.
struct ModuleInfo
{
    // Identifies the module throughout: it keys m_repairChecks and the label and count caches, and
    // is what startCloudRepair receives. It must match the key the sync engine reports, or
    // refresh() finds no box to put that count on.
    const char* key;
    // UTF-8 text. refresh() reads it back from the front of the check box text, so it must not
    // contain two spaces in a row.
    const char* icon;
    // English text shown until the first read of the counts. The part before "(" becomes the short
    // name in the summary.
    const char* label;
};

// The modules the sync engine can re-queue, in its order. The labels are replaced by the
// engine's own when the counts are read.
const ModuleInfo kModules[] = {
    {"suppliers", "🏭", "Suppliers (opening balance / due)"},
    {"products", "📦", "Products / Items"},
    {"masters", "🏷️", "Categories, Brands, Units, Warranties"},
    {"customers", "👥", "Customers"},
    {"stock_movements", "📊", "Stock movements"},
    {"sales", "🧾", "Sales + sale returns"},
    {"purchases", "🛒", "Purchases + purchase returns"},
    {"orders", "📝", "Quotations, Sale orders, Purchase orders"},
    {"accounts", "🏦", "Accounts + transactions"},
    {"stock_adjustments", "⚖️", "Stock adjustments"},
    {"jobs", "🛠️", "Jobs, Devices, Technicians"},
    {"hr", "🧑‍💼", "HR (employees, attendance, payroll ...)"},
    {"installments", "💳", "Installments"},
    {"expenses", "💸", "Expenses"},
    {"loans", "🏧", "Loans (installments, payments)"},
    {"fixed_assets", "🏢", "Fixed assets (assets, additional costs)"},
    {"manufacturing", "🏭", "Manufacturing (raw materials, recipes, production, ledger)"},
    {"partner_dues", "🤝", "Customer / Supplier due payments"},
    {"rma_warranty", "🛡️", "RMA + warranty registrations"},
    {"stock_transfers", "🚚", "Stock transfers + product/branch assignments"},
    {"restaurant", "🍽️", "Restaurant (floors, tables, menu, orders)"},
    {"full_catalog", "📚", "Full catalog (suppliers + products + masters + customers)"},
    {"everything", "🌐", "EVERYTHING (all modules above)"},
};

// The modules that full_catalog already includes, used to keep them from being added to the total
// twice. A module added to the full catalog has to be listed here too.
const QStringList& catalogKeys()
{
    // Built once, on the first call; later calls return the same list by reference.
    static const QStringList keys{QStringLiteral("suppliers"), QStringLiteral("products"), QStringLiteral("masters"),
                                  QStringLiteral("customers")};
    return keys;
}

// Makes a wrapping label without a parent; the layout it is added to gives it one. The format is
// passed explicitly so that Qt does not guess from the text whether it is markup.
QLabel* styledLabel(const QString& text, const QString& style, Qt::TextFormat format)
{
    auto* label = new QLabel(text);
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// Shared by the unlock and the run, which both check the role, so the two refusals read the same.
QString refusalNeedsAdmin()
{
    return QStringLiteral("Cloud Repair overwrites the cloud data of the whole business. Only an owner or admin can "
                          "use it.");
}

} // namespace

// Reads the setting afresh at each call. When it is empty or only spaces, the result is a short
// phrase instead of a number, so callers must put it in a sentence that reads well either way and
// must not dial or parse it.
QString CloudRepairPanel::supportPhone()
{
    const QSettings settings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    const QString value = settings.value(QStringLiteral("support/phone1")).toString().trimmed();
    return value.isEmpty() ? QStringLiteral("see kestrova.com") : value;
}

// Builds the page from top to bottom: explanation, lock card, then the body that the lock governs.
// The two calls at the end must stay last, because they use the check boxes, the summary label,
// the run button and the lock controls without null checks.
CloudRepairPanel::CloudRepairPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(kPageMargins);
    layout->setSpacing(14);

    // Filled in by makeSection; the cards below go into this layout.
    QVBoxLayout* content = nullptr;
    layout->addWidget(makeSection(&content, QStringLiteral("☁️"), QStringLiteral("Cloud Repair / Re-upload"),
                                  QStringLiteral("After a Local restore, force-upload the correct data to the server"),
                                  QStringLiteral("#0ea5e9")));
    // The cards are added to content, not to this layout, so the stretch stays beneath the section
    // although it is added before them.
    layout->addStretch();

    auto* explain = new QFrame;
    explain->setStyleSheet(QStringLiteral("QFrame { background:qlineargradient(x1:0,y1:0,x2:1,y2:1, stop:0 #e0f2fe, "
                                          "stop:1 #ede9fe); border:1px solid #bae6fd; border-radius:12px; }"));
    auto* explainLayout = new QVBoxLayout(explain);
    explainLayout->setContentsMargins(16, 12, 16, 12);
    explainLayout->setSpacing(6);
    // QLabel derives from QFrame, so the "QFrame { ... }" rule of a card also matches the labels
    // inside it. Without this override each label would draw the card's background and border
    // again.
    const QString bare = QStringLiteral("background:transparent; border:none;");
    explainLayout->addWidget(styledLabel(QStringLiteral("Fix the cloud after a Local restore"),
                                         QStringLiteral("QLabel { font-size:14px; font-weight:800; color:#0c4a6e; %1 }").arg(bare),
                                         Qt::PlainText));
    explainLayout->addWidget(styledLabel(
        QStringLiteral("Sync Now sends nothing after a restore, because those records are already marked as synced. "
                       "Cloud Repair queues the selected local records again and the server <b>upserts</b> them by their "
                       "stable key (supplier_id, item code / SKU, invoice no., stock movement id) &mdash; <b>no "
                       "duplicates</b>."),
        QStringLiteral("QLabel { font-size:12px; color:#334155; %1 }").arg(bare), Qt::RichText));
    explainLayout->addWidget(styledLabel(
        QStringLiteral("<span style='color:#0369a1'><b>①</b> Admin: delete cloud module</span> &nbsp;›&nbsp; <span "
                       "style='color:#0369a1'><b>②</b> Local restore</span> &nbsp;›&nbsp; <span "
                       "style='color:#0369a1'><b>③</b> Cloud Repair (this page)</span> &nbsp;›&nbsp; <span "
                       "style='color:#0369a1'><b>④</b> Verify Due / Stock</span>"),
        QStringLiteral("QLabel { font-size:11.5px; %1 }").arg(bare), Qt::RichText));
    content->addWidget(explain);

    auto* lock = new QFrame;
    lock->setStyleSheet(QStringLiteral("QFrame { background:#fef2f2; border:2px solid #dc2626; border-radius:12px; }"));
    auto* lockLayout = new QVBoxLayout(lock);
    lockLayout->setContentsMargins(16, 12, 16, 12);
    lockLayout->setSpacing(6);
    lockLayout->addWidget(styledLabel(QStringLiteral("⚠️  WARNING"),
                                      QStringLiteral("QLabel { font-size:15px; font-weight:800; color:#b91c1c; %1 }").arg(bare),
                                      Qt::PlainText));
    // The label is rich text and the number comes from a setting, so it is escaped; a "<" or "&"
    // in it would otherwise be read as markup. The text is made once here, so a changed setting
    // shows in this card only when the panel is built again.
    lockLayout->addWidget(styledLabel(
        QStringLiteral("<b>Contact the developer BEFORE using Cloud Repair:</b> <span style='font-size:15px; "
                       "color:#b91c1c;'><b>%1</b></span><br>A wrong run can make the cloud data <b>duplicate</b>, and it "
                       "is hard to undo. Do not continue without talking to the developer first.")
            .arg(supportPhone().toHtmlEscaped()),
        QStringLiteral("QLabel { font-size:12.5px; color:#450a0a; %1 }").arg(bare), Qt::RichText));
    chkRepairContacted = new QCheckBox(QStringLiteral("I contacted the developer and understand the risk"));
    chkRepairContacted->setStyleSheet(
        QStringLiteral("QCheckBox { font-size:12.5px; font-weight:700; color:#7f1d1d; %1 }").arg(bare));
    lockLayout->addWidget(chkRepairContacted);
    auto* unlockRow = new QHBoxLayout;
    unlockRow->setSpacing(8);
    editRepairPassword = new QLineEdit;
    editRepairPassword->setEchoMode(QLineEdit::Password);
    editRepairPassword->setPlaceholderText(QStringLiteral("Enter your password"));
    editRepairPassword->setMinimumHeight(36);
    editRepairPassword->setMaximumWidth(340);
    editRepairPassword->setStyleSheet(
        QStringLiteral("QLineEdit { background:#ffffff; border:1px solid #fca5a5; border-radius:8px; padding:0 10px; "
                       "font-size:13px; }QLineEdit:focus { border:1px solid #dc2626; }"));
    // Return in the password field and a click on the button take the same path, with the same
    // checks.
    connect(editRepairPassword, &QLineEdit::returnPressed, this, &CloudRepairPanel::onRepairUnlock);
    btnRepairUnlock = makeBtn(QStringLiteral("🔓  Unlock Cloud Repair"), QStringLiteral("#dc2626"), false, 200);
    connect(btnRepairUnlock, &QPushButton::clicked, this, &CloudRepairPanel::onRepairUnlock);
    unlockRow->addWidget(editRepairPassword);
    unlockRow->addWidget(btnRepairUnlock);
    unlockRow->addStretch();
    lockLayout->addLayout(unlockRow);
    lblRepairLock = styledLabel(QString(), QStringLiteral("QLabel { font-size:12px; font-weight:700; color:#b91c1c; %1 }").arg(bare),
                                Qt::PlainText);
    lockLayout->addWidget(lblRepairLock);
    content->addWidget(lock);

    // Holds the controls that need an unlock. Disabling this one widget disables its children, so
    // a control added to its layout is covered by the lock without further code.
    m_repairBody = new QWidget;
    auto* body = new QVBoxLayout(m_repairBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    body->addWidget(noteLabel(QStringLiteral("⚠️ <b>Warning:</b> this overwrites the cloud copy of the selected modules "
                                             "with THIS device's data. Newer data entered on another device and not yet "
                                             "synced to this one can be overwritten."),
                              QStringLiteral("#fffbeb"), QStringLiteral("#92400e"), QStringLiteral("#fde68a")));
    auto* chooseRow = new QHBoxLayout;
    QLabel* chooseLabel = styledLabel(QStringLiteral("Choose what to re-upload"),
                                      QStringLiteral("QLabel { font-size:13px; font-weight:700; }"), Qt::PlainText);
    // styledLabel turns wrapping on; this heading shares its row with a stretch and two buttons
    // and has to stay on one line.
    chooseLabel->setWordWrap(false);
    chooseRow->addWidget(chooseLabel);
    chooseRow->addStretch();
    QPushButton* all = makeBtn(QStringLiteral("Select all"), QStringLiteral("#0ea5e9"), true, 90);
    QPushButton* none = makeBtn(QStringLiteral("Clear"), QStringLiteral("#64748b"), true, 70);
    connect(all, &QPushButton::clicked, this, &CloudRepairPanel::selectAll);
    connect(none, &QPushButton::clicked, this, &CloudRepairPanel::clearSelection);
    chooseRow->addWidget(all);
    chooseRow->addWidget(none);
    body->addLayout(chooseRow);

    // One module a row: a name with its count reads whole at any width the page is given,
    // in either language (two side by side made the page wider than its window).
    auto* modules = new QVBoxLayout;
    modules->setSpacing(8);
    // Creates one box per entry and seeds the order and label caches, so that the summary works
    // before the engine has been asked. The counts have no entry yet and read as 0 until the first
    // refresh().
    for (const ModuleInfo& m : kModules) {
        const QString key = QLatin1String(m.key);
        const QString label = QString::fromUtf8(m.label);
        auto* box = new QCheckBox(QStringLiteral("%1  %2").arg(QString::fromUtf8(m.icon), label));
        box->setProperty("moduleKey", key);
        box->setProperty("baseLabel", label);
        box->setCursor(Qt::PointingHandCursor);
        box->setStyleSheet(checkStyle());
        connect(box, &QCheckBox::toggled, this, &CloudRepairPanel::onCloudRepairSelectionChanged);
        m_repairChecks.insert(key, box);
        m_moduleOrder << key;
        m_moduleLabels.insert(key, label);
        modules->addWidget(box);
    }
    body->addLayout(modules);

    chkRepairPushOnly = new QCheckBox(QStringLiteral("Push only (skip pull) - recommended right after a restore"));
    chkRepairUploadNow = new QCheckBox(QStringLiteral("Upload to the server immediately after queueing"));
    // Both options start ticked. Locking does not reset them, so a user's choice lasts from one
    // run to the next while the panel exists.
    for (QCheckBox* option : {chkRepairPushOnly, chkRepairUploadNow}) {
        option->setChecked(true);
        option->setStyleSheet(checkStyle());
        body->addWidget(option);
    }
    lblRepairSummary = new QLabel;
    // Plain text keeps the line breaks between the module names; as rich text they would collapse
    // into spaces. The confirmation dialog reuses this text as well.
    lblRepairSummary->setTextFormat(Qt::PlainText);
    lblRepairSummary->setWordWrap(true);
    lblRepairSummary->setStyleSheet(QStringLiteral("QLabel { background:#f1f5f9; border-radius:8px; padding:10px 14px; "
                                                   "color:#334155; font-size:12.5px; font-weight:600; }"));
    body->addWidget(lblRepairSummary);
    progressRepair = new QProgressBar;
    progressRepair->setTextVisible(false);
    progressRepair->setFixedHeight(10);
    progressRepair->setRange(0, 100);
    progressRepair->setStyleSheet(progressBarStyle());
    progressRepair->hide();
    body->addWidget(progressRepair);
    lblRepairPending = new QLabel;
    lblRepairPending->setTextFormat(Qt::RichText);
    lblRepairPending->setStyleSheet(QStringLiteral("QLabel { font-size:12.5px; color:#475569; }"));
    body->addWidget(lblRepairPending);
    auto* runRow = new QHBoxLayout;
    // A single "&" in a button text marks a shortcut letter; "&&" shows one ampersand.
    btnCloudRepair = makeBtn(QStringLiteral("☁️  Queue && Upload Selected"), QStringLiteral("#0ea5e9"), false, 220);
    connect(btnCloudRepair, &QPushButton::clicked, this, &CloudRepairPanel::onCloudRepairRun);
    runRow->addWidget(btnCloudRepair);
    btnCancelRepair = makeBtn(QStringLiteral("✕  Cancel"), QStringLiteral("#dc2626"), true, 110);
    btnCancelRepair->setObjectName(QStringLiteral("btnCancelRepair"));
    btnCancelRepair->hide();
    // Only asks the job to stop. The panel's flags, progress bar and buttons are put back when the
    // job's finished signal reaches onRepairFinished.
    connect(btnCancelRepair, &QPushButton::clicked, this, [] { SyncManager::instance().uploadJob().cancel(); });
    runRow->addWidget(btnCancelRepair);
    runRow->addStretch();
    UploadJob& job = SyncManager::instance().uploadJob();
    // These connections last as long as the panel, not just for one run, and the job belongs to
    // SyncManager. Both slots therefore check m_repairRunning before acting.
    connect(&job, &UploadJob::progressChanged, this, &CloudRepairPanel::onRepairProgress);
    connect(&job, &UploadJob::finished, this, &CloudRepairPanel::onRepairFinished);
    body->addLayout(runRow);
    content->addWidget(m_repairBody);

    outer->addWidget(wrapPage(page));
    onCloudRepairSelectionChanged();
    applyRepairLockState();
}

void CloudRepairPanel::showEvent(QShowEvent* event)
{
    // Also runs when the window system shows the window again, for example after it was minimised,
    // so the counts are read anew then too.
    QWidget::showEvent(event);
    refresh();
}

void CloudRepairPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Leaving the sub-page always locks it again.
    if (!event->spontaneous())
        lockCloudRepair();
}

// Replaces the order and overwrites labels and counts by key. A key the engine stops reporting may
// leave old entries in the two hashes, but the loops over m_moduleOrder no longer reach them.
void CloudRepairPanel::readModuleCounts()
{
    const QList<SyncManager::CloudRepairModule> modules = SyncManager::instance().cloudRepairModules();
    ++m_moduleReads;
    m_moduleOrder.clear();
    for (const SyncManager::CloudRepairModule& m : modules) {
        m_moduleOrder << m.key;
        m_moduleLabels.insert(m.key, m.label);
        m_moduleCounts.insert(m.key, m.localCount);
    }
}

void CloudRepairPanel::refresh()
{
    // A run can end while another page is in front. The read is skipped then, and the next
    // showEvent catches up.
    if (!isVisible())
        return;
    readModuleCounts();
    for (const QString& key : std::as_const(m_moduleOrder)) {
        // The engine may report a key that has no box on this page; it is passed over.
        QCheckBox* box = m_repairChecks.value(key);
        if (!box)
            continue;
        // Takes the icon back from the current text, which both the constructor and the format
        // below begin with icon and two spaces. "📦  Products / Items   —  12 rows" gives "📦".
        // Changing that separator in one place only would make the icon grow with each refresh.
        const QString icon = box->text().section(QStringLiteral("  "), 0, 0);
        const int count = m_moduleCounts.value(key);
        // Written after the language pass: in the machine's language, the English kept.
        const QString line = count == 1 ? QStringLiteral("%1  %2   —  %3 row") : QStringLiteral("%1  %2   —  %3 rows");
        const QString label = m_moduleLabels.value(key);
        ShownText::set(box, line.arg(icon, label, QString::number(count)),
                     LanguageManager::currentText(line).arg(icon, LanguageManager::currentText(label),
                                                            QString::number(count)));
    }
    // onRepairProgress writes to the same label during a run; this puts the pending count back.
    const QString pending = QStringLiteral("Pending upload: <b>%1</b> record(s)");
    const int waiting = SyncManager::instance().pendingUploadCount();
    ShownText::set(lblRepairPending, pending.arg(waiting), LanguageManager::currentText(pending).arg(waiting));
    onCloudRepairSelectionChanged();
}

// Rebuilds the summary from the cached counts and decides whether the run button is enabled.
// setBusy calls it as well, because the button depends on m_busy as much as on the selection.
void CloudRepairPanel::onCloudRepairSelectionChanged()
{
    // The counts are those read when the sub-page was shown: ticking a box must not count
    // every table of the shop again.
    const bool everything = m_repairChecks.value(QStringLiteral("everything"))->isChecked();
    const bool catalog = m_repairChecks.value(QStringLiteral("full_catalog"))->isChecked();
    QStringList lines;
    qint64 total = 0;
    for (const QString& key : std::as_const(m_moduleOrder)) {
        QCheckBox* box = m_repairChecks.value(key);
        if (!box || !box->isChecked())
            continue;
        const int count = m_moduleCounts.value(key);
        // Keeps the part before the first bracket: "Loans (installments, payments)" becomes
        // "Loans". A label without a bracket is kept whole.
        const QString name = m_moduleLabels.value(key).section(QLatin1Char('('), 0, 0).trimmed();
        lines << QStringLiteral("• %1: %2").arg(LanguageManager::currentText(name), QString::number(count));
        // A module that is ticked alongside a group containing it is listed but not added again.
        // With suppliers 40, products 300, masters 20, customers 140 and full_catalog 500 all
        // ticked, the total is 500, not 1000. Under "everything", full_catalog is itself covered.
        const bool covered = (everything && key != QLatin1String("everything"))
                             || (catalog && catalogKeys().contains(key));
        if (!covered)
            total += count;
    }
    const QString none = QStringLiteral("Select the modules to re-upload.");
    if (lines.isEmpty())
        ShownText::set(lblRepairSummary, none);
    else
        // Lines of module names: in the machine's language as made, and made again whenever
        // the choice changes.
        lblRepairSummary->setText(LanguageManager::currentText(QStringLiteral("About %1 record(s) will be queued:\n%2"))
                                      .arg(QString::number(total), lines.join(QLatin1Char('\n'))));
    btnCloudRepair->setEnabled(!m_busy && !lines.isEmpty());
}

// Sets each box to what the given function answers for its key. Signals are blocked per box, so
// the summary is rebuilt once at the end instead of after each change, and never from a
// half-changed selection.
void CloudRepairPanel::setChecksSilently(const std::function<bool(const QString&)>& ticked)
{
    for (auto it = m_repairChecks.cbegin(); it != m_repairChecks.cend(); ++it) {
        const QSignalBlocker block(it.value());
        it.value()->setChecked(ticked(it.key()));
    }
    onCloudRepairSelectionChanged();
}

void CloudRepairPanel::selectAll()
{
    // Ticks the one "everything" box and unticks the others, since that key stands for all the
    // modules.
    setChecksSilently([](const QString& key) { return key == QLatin1String("everything"); });
}

void CloudRepairPanel::clearSelection()
{
    setChecksSilently([](const QString&) { return false; });
}

void CloudRepairPanel::setBusy(bool busy)
{
    // Returning early on an unchanged value keeps busyChanged to real changes, so a listener that
    // passes the state back into this slot cannot start a loop.
    if (m_busy == busy)
        return;
    m_busy = busy;
    onCloudRepairSelectionChanged();
    emit busyChanged(busy);
}

void CloudRepairPanel::applyRepairLockState()
{
    // The body and the unlock controls are always set to opposite states: one side is usable while
    // the other is disabled. This method only shows m_repairUnlocked and never changes it.
    m_repairBody->setEnabled(m_repairUnlocked);
    editRepairPassword->setEnabled(!m_repairUnlocked);
    chkRepairContacted->setEnabled(!m_repairUnlocked);
    btnRepairUnlock->setEnabled(!m_repairUnlocked);
    const QString lockText = m_repairUnlocked
                                 ? QStringLiteral("🔓 Unlocked. It locks again after one run or when you leave this tab.")
                                 : QStringLiteral("🔒 Locked. Tick the box and enter your password to unlock.");
    ShownText::set(lblRepairLock, lockText);
}

void CloudRepairPanel::lockCloudRepair()
{
    // Undoes the whole unlock: the flag, the typed password, the tick and the module selection.
    // The flag must be cleared before applyRepairLockState, which reads it.
    m_repairUnlocked = false;
    editRepairPassword->clear();
    chkRepairContacted->setChecked(false);
    clearSelection();
    applyRepairLockState();
}

// Checks in order the tick, the role and the password, and stops at the first that fails. A user
// without the role is thus turned away before any password is checked.
void CloudRepairPanel::onRepairUnlock()
{
    if (!chkRepairContacted->isChecked()) {
        Toast::show(this, Toast::Warning,
              QStringLiteral("Contact the developer first (") + supportPhone() + QStringLiteral("), then tick the box."),
              5000);
        return;
    }
    if (!RoleManager::instance().isAdminLike()) {
        Toast::show(this, Toast::Error, refusalNeedsAdmin(), 5000);
        return;
    }
    AuthManager& auth = AuthManager::instance();
    if (!auth.verifyCurrentUserPassword(editRepairPassword->text())) {
        const QString reason = auth.lastError();
        Toast::show(this, Toast::Error, reason.isEmpty() ? QStringLiteral("Incorrect password.") : reason, 4500);
        // Selects the rejected text and returns the focus, so typing replaces it. The tick stays,
        // and the user only has to enter the password again.
        editRepairPassword->selectAll();
        editRepairPassword->setFocus();
        return;
    }
    m_repairUnlocked = true;
    // The password has served its purpose and does not stay in the disabled field.
    editRepairPassword->clear();
    applyRepairLockState();
}

// Repeats the checks at the moment of the run, asks for confirmation, then starts the job. It
// returns while the job is still working; the outcome is handled in onRepairFinished.
void CloudRepairPanel::onCloudRepairRun()
{
    if (!m_repairUnlocked) {
        Toast::show(this, Toast::Warning, QStringLiteral("Cloud Repair is locked. Enter your password to unlock it."), 2600);
        return;
    }
    // The right may have been taken away since the unlock.
    if (!RoleManager::instance().isAdminLike()) {
        Toast::show(this, Toast::Error, refusalNeedsAdmin(), 5000);
        lockCloudRepair();
        return;
    }
    // setBusy is a public slot, so the flag can also stand for an operation other than a repair.
    if (m_busy) {
        Toast::show(this, Toast::Warning, QStringLiteral("Another operation is running. Please wait."), 2600);
        return;
    }
    // The map is sorted by key, so the keys are passed in alphabetical order and not in the order
    // on screen.
    QStringList keys;
    for (auto it = m_repairChecks.cbegin(); it != m_repairChecks.cend(); ++it) {
        if (it.value()->isChecked())
            keys << it.key();
    }
    if (keys.isEmpty()) {
        Toast::show(this, Toast::Warning, QStringLiteral("Select at least one module first."), 2600);
        return;
    }
    const bool pushOnly = chkRepairPushOnly->isChecked();
    const bool uploadNow = chkRepairUploadNow->isChecked();
    // In the machine's language, as the summary under the list already is; the developer's
    // number as it is set.
    const QString text =
        LanguageManager::currentText(
            QStringLiteral("This will queue this device's local data for the selected modules and %1.\n\nThe cloud copy "
                           "of those modules will be overwritten with THIS device's data. Newer data from another device "
                           "can be lost.\n\nIf this is run wrongly the cloud data can be DUPLICATED. Only continue if the "
                           "developer (%2) told you to.\n\n%3\n\nContinue?"))
            .arg(LanguageManager::currentText(uploadNow ? QStringLiteral("upload it to the server now")
                                                        : QStringLiteral("leave it pending for the next Sync")),
                 LanguageManager::currentText(supportPhone()), lblRepairSummary->text());
    if (Dialogs::warning(this, QStringLiteral("Cloud Repair"), text, QMessageBox::Yes | QMessageBox::Cancel,
                         QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;

    // The records are queued by the background job, in slices, with progress and Cancel;
    // the upload (when asked for) follows once every slice is in the outbox.
    SyncManager& sync = SyncManager::instance();
    QString error;
    // Kept from the moment of confirmation, because onRepairFinished acts on them much later and
    // the two boxes can be changed in the meantime.
    m_repairPushOnly = pushOnly;
    m_repairUploadNow = uploadNow;
    // Set before the start, so the run button is already disabled and listeners know of the
    // operation when the job begins.
    setBusy(true);
    // Against the business API the job sends its own pages as it queues them; the document
    // store's upload follows once every slice is queued.
    m_repairJobSends = uploadNow && SessionInfo::current().usesBusinessApi();
    if (!sync.startCloudRepair(keys, &error, m_repairJobSends)) {
        // The job did not start, so no finished signal is awaited and the state is put back here.
        // Trying again needs a new unlock.
        setBusy(false);
        lockCloudRepair();
        Toast::show(this, Toast::Error, QStringLiteral("Cloud Repair failed: %1").arg(error), 5000);
        return;
    }
    // From here on the job's signals are taken as belonging to this panel.
    m_repairRunning = true;
    // An equal minimum and maximum make the bar a moving busy indicator until the first total is
    // known.
    progressRepair->setRange(0, 0);
    progressRepair->show();
    btnCancelRepair->show();
}

// Shows how far the job has got in one of two ways. When the job sends its own pages, the label
// and bar follow the records sent, and the queueing share only fills the bar until toSend is
// known. Otherwise both follow the records read into the queue.
void CloudRepairPanel::onRepairProgress()
{
    const UploadJob& job = SyncManager::instance().uploadJob();
    if (!m_repairRunning || !job.isRunning())
        return;
    qint64 total = 0;
    qint64 done = 0;
    job.queueProgress(&done, &total);
    if (total > 0) {
        progressRepair->setRange(0, 1000);
        // Scaled to thousandths: 150 of 600 gives 250. The min() keeps the value within the range
        // if more rows are read than were counted at the start, and a total of 0 is excluded
        // above, so there is no division by zero.
        progressRepair->setValue(int(std::min(done, total) * 1000 / total));
    }
    if (m_repairJobSends) {
        const UploadJob::Progress p = job.progress();
        lblRepairPending->setText(QStringLiteral("Uploading: <b>%1</b> of <b>%2</b> record(s) sent")
                                      .arg(QString::number(p.sent), QString::number(p.toSend)));
        if (p.toSend > 0) {
            progressRepair->setRange(0, 1000);
            progressRepair->setValue(int(std::min(p.sent, p.toSend) * 1000 / p.toSend));
        }
        return;
    }
    lblRepairPending->setText(QStringLiteral("Queueing: <b>%1</b> of <b>%2</b> record(s) read")
                                  .arg(QString::number(done), QString::number(total)));
}

// Ends the run in a fixed order: optional upload and download, reset of the page, then one
// message. The panel stays busy until the upload and download calls have returned.
void CloudRepairPanel::onRepairFinished(bool ok, bool cancelled, const QString& message)
{
    if (!m_repairRunning)
        return;
    // Cleared first, so progress or finished signals arriving during the upload below are ignored.
    m_repairRunning = false;
    btnCancelRepair->hide();
    SyncManager& sync = SyncManager::instance();
    const int queued = int(sync.uploadJob().queued());
    // Both start as true and turn false only when a call was made and failed. A step that was not
    // asked for therefore does not count as a failure.
    bool pushed = true;
    bool pulled = true;
    const bool upload = ok && m_repairUploadNow;
    if (upload) {
        // The suppression belongs to the shared SyncManager, so its earlier value is remembered
        // and restored after the upload instead of simply being switched off.
        const bool wasSuppressed = sync.isPullSuppressed();
        if (m_repairPushOnly)
            sync.setPullSuppressed(true);
        if (!m_repairJobSends) {
            progressRepair->setRange(0, 0);
            // The permission is raised for this one push and lowered straight after it. A return
            // added between the two lines would leave it raised.
            RestoreHold::allowUpload() = true;
            pushed = sync.pushPendingOnly();
            RestoreHold::allowUpload() = false;
        }
        // After a failed push there is no download and pulled stays true, which is why the
        // messages below must test pushed before pulled.
        if (!m_repairPushOnly && pushed)
            pulled = sync.pullAllRemote();
        sync.setPullSuppressed(wasSuppressed);
    }

    progressRepair->setRange(0, 100);
    // A run that only queued also ends at 100, since pushed is still true.
    progressRepair->setValue(ok && pushed ? 100 : 0);
    setBusy(false);
    // Also clears the selection. The messages below therefore use queued and the stored flags, not
    // the check boxes.
    lockCloudRepair();
    // With a listener connected, the refresh is left to it; without one the panel reads its own
    // counts, so the pending label does not keep the last progress text.
    if (isSignalConnected(QMetaMethod::fromSignal(&CloudRepairPanel::refreshAllRequested)))
        emit refreshAllRequested();
    else
        refresh();
    // Leaves the final state of the bar in view for 3.5 seconds. With the panel as context, the
    // call is dropped if the panel is destroyed first.
    QTimer::singleShot(3500, this, [this] { progressRepair->hide(); });

    // Tested before ok, so a run the user stopped is reported as cancelled even if the job also
    // says it did not succeed.
    if (cancelled) {
        Toast::show(this, Toast::Warning,
                    QStringLiteral("Cloud Repair cancelled: %1 record(s) were queued and stay pending for the next "
                                   "Sync.")
                        .arg(queued),
                    4200);
    } else if (!ok) {
        Toast::show(this, Toast::Error, QStringLiteral("Cloud Repair failed: %1").arg(message), 5000);
    } else if (!m_repairUploadNow) {
        Toast::show(this, Toast::Success, QStringLiteral("%1 record(s) queued. Press Sync Now to upload.").arg(queued), 2600);
    } else if (!pushed) {
        // May be empty, in which case a general hint takes its place in the message.
        const QString reason = sync.lastSyncError();
        Toast::show(this, Toast::Error,
              QStringLiteral("%1 record(s) queued but the upload did not finish: %2 They stay pending and will upload on "
                             "the next sync.")
                  .arg(QString::number(queued), reason.isEmpty() ? QStringLiteral("check your connection / sign-in.") : reason),
              6000);
    } else if (pulled) {
        // A push that reports success can still leave records waiting, so the count is asked for
        // again: 0 gives the success message, 3 gives the warning that 3 are still pending.
        const int pending = sync.pendingUploadCount();
        if (pending == 0)
            Toast::show(this, Toast::Success, QStringLiteral("Cloud Repair done: %1 record(s) uploaded.").arg(queued), 4200);
        else
            Toast::show(this, Toast::Warning, QStringLiteral("Uploaded, but %1 record(s) are still pending.").arg(pending), 4200);
    } else {
        Toast::show(this, Toast::Warning, QStringLiteral("Uploaded %1 record(s). The follow-up download failed.").arg(queued),
              2600);
    }
}
