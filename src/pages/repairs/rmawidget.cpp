/*
 * Builds the RMA page with its three tabs, shows one case in a details dialog, and deletes cases,
 * reading and writing them through RmaCases. The list is made at once, while the dashboard and the
 * entry form sit in LazyHost wrappers that make their content when it is first needed. Tab
 * positions 0, 1 and 2 tie setupUI, refresh and onMainTabChanged together, so a change in tab
 * order must be made in all three. Each tab change reloads the list or the dashboard, but only
 * makes sure that the entry form exists. The status badges match exact texts, so they must keep in
 * step with the status lists here.
 */
#include "pages/repairs/rmawidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/rmacases.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The permission module asked for here is "repair", the same one the job sheets use, so one delete
// right covers both.
const QString& rmaModule()
{
    static const QString module = QStringLiteral("repair");
    return module;
}

// Text and background colour of a badge. Plain character pointers let the looks below be
// compile-time constants; they become strings when a badge is made.
struct RmaLook
{
    const char* fg;
    const char* bg;
};
constexpr RmaLook kRmaDone{"#15803d", "#dcfce7"};
constexpr RmaLook kRmaProgress{"#ea580c", "#fff7ed"};
constexpr RmaLook kRmaRejected{"#dc2626", "#fef2f2"};
constexpr RmaLook kRmaApproved{"#1d4ed8", "#dbeafe"};
constexpr RmaLook kRmaOther{"#475569", "#f1f5f9"};

// The struct holds the text colour first, while badge() takes the background first, so the two are
// passed crosswise. An empty status is shown as a dash.
QWidget* rmaLookBadge(const QString& status, const RmaLook& look)
{
    return RmaWidget::badge(status.isEmpty() ? QStringLiteral("—") : status, QLatin1String(look.bg),
                            QLatin1String(look.fg));
}

// Both lists need three colours, in tab order, as the loop reads entries 0 to 2 without checking
// the length. An unselected tab has strong text on the light colour; a hovered or selected one has
// white on the strong colour.
QString coloredTabBarStyle(const QStringList& strong, const QStringList& light, int padV, int padH, int fontPx)
{
    QString css = QStringLiteral("QTabBar::tab { padding:%1px %2px; font-size:%3px; font-weight:700; margin-right:4px; "
                                 "border-top-left-radius:8px; border-top-right-radius:8px; "
                                 "border:1px solid transparent; } QTabBar::tab:!selected { margin-top:3px; } ")
                      .arg(padV)
                      .arg(padH)
                      .arg(fontPx);
    // Qt's tab positions stand in for tab numbers, which works because there are three tabs. With
    // a fourth, both inner tabs would be "middle" and share a colour.
    const char* const positions[] = {"first", "middle", "last"};
    for (int i = 0; i < 3; ++i) {
        const QString pos = QLatin1String(positions[i]);
        // Repeated markers are all filled by the one call. For i = 1 this gives ":middle" tabs the
        // background #ede9fe with #7c3aed as text and border, and swaps to a #7c3aed background on
        // hover or selection.
        css += QStringLiteral("QTabBar::tab:%1:!selected { background:%2; color:%3; border-color:%3; } "
                              "QTabBar::tab:%1:!selected:hover, QTabBar::tab:%1:selected { background:%3; color:#ffffff; "
                              "border-color:%3; } ")
                   .arg(pos, light.at(i), strong.at(i));
    }
    return css;
}

QLabel* rmaLabel(const QString& text, const QString& css, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Names, reasons and history texts come from stored data. Left to detect the format, the label
    // could take a text containing tags for markup and not show it as written.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(css);
    return label;
}

} // namespace

// The widgets must exist before compactPart can find them, and the list's table before refresh
// fills it. The entry form is not made yet, so it gets its own compactPart call when it is built.
RmaWidget::RmaWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    applyStyles();
    compactPart(this);
    refresh();
}

// The page's fields in their compact size; looked-up values read as not editable.
void RmaWidget::compactPart(QWidget* part)
{
    ListPageKit::compactFields(part);
    // The grey look is appended, which keeps the style a field already has. The read-only flag is
    // looked at once, here, so it must be set before this runs.
    for (QLineEdit* edit : part->findChildren<QLineEdit*>()) {
        if (edit->isReadOnly())
            edit->setStyleSheet(edit->styleSheet()
                                + QStringLiteral(" QLineEdit { background:#f1f5f9; color:#64748b; }"));
    }
}

// True means that this very call made the form, and so has just cleared it. On a later call the
// form is left alone with whatever it holds.
bool RmaWidget::ensureEntryTab()
{
    if (m_entryHost->isBuilt())
        return false;
    m_entryHost->content();
    return true;
}

// Child widgets are deleted after this body has run, when the RmaWidget part of the object is
// already gone. A tab change signalled then must no longer reach its slots.
RmaWidget::~RmaWidget()
{
    // The tabs go with the page: their last changes of tab must not make a part of it.
    if (mainTabs)
        mainTabs->disconnect(this);
    // The check for a built host comes first because an unopened form has no inner tabs to cut
    // off. They are looked up by object name, which must stay the same as the one given where they
    // are made.
    if (m_entryHost && m_entryHost->isBuilt()) {
        if (auto* formTabs = m_entryHost->findChild<QTabWidget*>(QStringLiteral("rmaFormTabs")))
            formTabs->disconnect(this);
    }
}

// The customer badge compares these same texts. A status renamed here and not there would lose its
// colour and turn grey.
QStringList RmaWidget::customerStatusList()
{
    return {QStringLiteral("Pending"),  QStringLiteral("Received"), QStringLiteral("Under Inspection"),
            QStringLiteral("Approved"), QStringLiteral("Rejected"), QStringLiteral("Replaced"),
            QStringLiteral("Refunded"), QStringLiteral("Completed")};
}

// "Not Sent" and "Ready to Send" are in none of the supplier badge's groups, so they come out grey
// until the unit is on its way.
QStringList RmaWidget::supplierStatusList()
{
    return {QStringLiteral("Not Sent"),          QStringLiteral("Ready to Send"),        QStringLiteral("Sent to Supplier"),
            QStringLiteral("Supplier Received"), QStringLiteral("Under Inspection"),     QStringLiteral("Approved"),
            QStringLiteral("Rejected"),          QStringLiteral("Repairing"),            QStringLiteral("Replacement Approved"),
            QStringLiteral("Replacement Sent"),  QStringLiteral("Credit Note"),          QStringLiteral("Returned to Us"),
            QStringLiteral("Completed")};
}

QStringList RmaWidget::supplierDecisionList()
{
    return {QStringLiteral("Pending"),     QStringLiteral("Repair"), QStringLiteral("Replacement"),
            QStringLiteral("Credit Note"), QStringLiteral("Refund"), QStringLiteral("Rejected")};
}

QStringList RmaWidget::reasonCategoryList()
{
    return {QStringLiteral("DOA"),              QStringLiteral("Not Working"),        QStringLiteral("Physical Damage"),
            QStringLiteral("Water Damage"),     QStringLiteral("Display Problem"),    QStringLiteral("Battery Problem"),
            QStringLiteral("Charging Problem"), QStringLiteral("Performance Problem"), QStringLiteral("Other")};
}

// The pill sits in a see-through holder with a stretch behind it, so it keeps the width of its
// text and does not fill the cell. The holder has no parent, so the caller has to put it into a
// table or layout that takes ownership.
QWidget* RmaWidget::badge(const QString& text, const QString& bg, const QString& fg)
{
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(4, 0, 4, 0);
    auto* label = new QLabel(text, holder);
    label->setObjectName(QStringLiteral("rmaBadge"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background:%1; color:%2; border-radius:10px; padding:3px 12px; "
                                        "font-size:11px; font-weight:600; }")
                             .arg(bg, fg));
    row->addWidget(label);
    row->addStretch();
    return holder;
}

// Compares whole texts, case included: "Refunded" is green, but "refunded" falls through to grey
// along with empty and unknown values.
QWidget* RmaWidget::customerStatusBadge(const QString& status)
{
    // Static, so the lists are built once and not again for every row of a table.
    static const QStringList done{QStringLiteral("Replaced"), QStringLiteral("Completed"), QStringLiteral("Refunded")};
    static const QStringList progress{QStringLiteral("Pending"), QStringLiteral("Received"),
                                      QStringLiteral("Under Inspection")};
    if (done.contains(status))
        return rmaLookBadge(status, kRmaDone);
    if (progress.contains(status))
        return rmaLookBadge(status, kRmaProgress);
    if (status == QLatin1String("Rejected"))
        return rmaLookBadge(status, kRmaRejected);
    if (status == QLatin1String("Approved"))
        return rmaLookBadge(status, kRmaApproved);
    return rmaLookBadge(status, kRmaOther);
}

// Works like the customer badge with the supplier's own groups. "Replacement Approved" is blue as
// a decision, and turns to green with "Replacement Sent".
QWidget* RmaWidget::supplierStatusBadge(const QString& status)
{
    static const QStringList done{QStringLiteral("Completed"), QStringLiteral("Returned to Us"),
                                  QStringLiteral("Replacement Sent")};
    static const QStringList progress{QStringLiteral("Sent to Supplier"), QStringLiteral("Supplier Received"),
                                      QStringLiteral("Under Inspection"), QStringLiteral("Repairing")};
    static const QStringList approved{QStringLiteral("Approved"), QStringLiteral("Replacement Approved"),
                                      QStringLiteral("Credit Note")};
    if (done.contains(status))
        return rmaLookBadge(status, kRmaDone);
    if (progress.contains(status))
        return rmaLookBadge(status, kRmaProgress);
    if (status == QLatin1String("Rejected"))
        return rmaLookBadge(status, kRmaRejected);
    if (approved.contains(status))
        return rmaLookBadge(status, kRmaApproved);
    return rmaLookBadge(status, kRmaOther);
}

void RmaWidget::setupUI()
{
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("RMA / Supplier Warranty"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    header->addWidget(title);
    header->addStretch();
    lay->addLayout(header);

    mainTabs = new QTabWidget(this);
    mainTabs->setObjectName(QStringLiteral("rmaTabs"));
    mainTabs->setDocumentMode(true);
    mainTabs->setStyleSheet(
        QStringLiteral("QTabWidget::pane { border:1px solid #e2e8f0; border-radius:10px; background:#ffffff; }"));
    mainTabs->tabBar()->setStyleSheet(coloredTabBarStyle(
        {QStringLiteral("#2563eb"), QStringLiteral("#7c3aed"), QStringLiteral("#16a34a")},
        {QStringLiteral("#dbeafe"), QStringLiteral("#ede9fe"), QStringLiteral("#dcfce7")}, 10, 22, 13));
    // The list is made straight away because it is the first tab shown and the constructor's
    // refresh fills it.
    mainTabs->addTab(setupListTab(), QStringLiteral("  RMA List  "));
    // The dashboard is made when its tab is first opened: most visits only use the list.
    mainTabs->addTab(new LazyHost([this](QWidget*) { return setupDashboardTab(); }), QStringLiteral("  RMA Dashboard  "));
    // So is the entry form, when a case is started or opened (or its tab is chosen); it
    // comes up cleared, with the next case number.
    m_entryHost = new LazyHost([this](QWidget* parent) {
        // The constructor's compactPart ran before this form existed, so the form's fields get
        // their size and read-only look here.
        QWidget* form = setupEntryTab(parent);
        compactPart(form);
        return form;
    });
    m_entryHost->onBuilt([this] { clearEntryForm(); });
    mainTabs->addTab(m_entryHost, QStringLiteral("  New / Edit RMA  "));
    lay->addWidget(mainTabs, 1);
    // Connected last on purpose. Adding the first tab to an empty QTabWidget makes it current and
    // signals the change, which would otherwise load the list in the middle of the setup and again
    // from the constructor.
    connect(mainTabs, &QTabWidget::currentChanged, this, &RmaWidget::onMainTabChanged);
}

void RmaWidget::applyStyles()
{
    UiStyle::applyPageStyle(this);
}

void RmaWidget::refresh()
{
    refreshList();
    // The dashboard is reloaded only while it is in front. In any other case nothing is missed,
    // since onMainTabChanged reloads it when its tab is opened.
    if (mainTabs && mainTabs->currentIndex() == 1)
        refreshDashboard();
}

void RmaWidget::onMainTabChanged(int index)
{
    if (index == 0)
        refreshList();
    else if (index == 1) {
        // The content must be made before refreshDashboard fills it. Asking for it here means the
        // order does not depend on when the host itself gets shown.
        if (auto* host = qobject_cast<LazyHost*>(mainTabs->widget(1)))
            host->content();
        refreshDashboard();
    } else if (index == 2) {
        // Nothing is cleared or loaded on the way in, so a half-filled form survives a look at
        // another tab.
        ensureEntryTab();
    }
}

QString RmaWidget::nextRmaNo() const
{
    return RmaCases::nextRmaNo();
}

QString RmaWidget::nextSupplierRmaNo() const
{
    return RmaCases::nextSupplierRmaNo();
}

void RmaWidget::appendHistory(int rmaId, const QString& status, const QString& description)
{
    RmaCases::appendHistory(rmaId, status, description);
}

// Goes from the checks that need no answer to the question, then to the deletion, so the user is
// not asked to confirm something that would be refused anyway.
void RmaWidget::deleteRma(int id)
{
    if (!requireModuleAction(this, rmaModule(), QStringLiteral("delete")))
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    // Two cases are stopped: the view over all branches, and a session with no valid branch id.
    if (BranchContext::instance().isAllBranches() || dm.currentBranchId() <= 0) {
        Dialogs::warning(this, QStringLiteral("Branch required"),
                         QStringLiteral("Select a current branch. All Branches mode is read-only."));
        return;
    }
    // No is the default button, so pressing Enter by habit keeps the record.
    if (Dialogs::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete this RMA record?\nThis cannot be undone."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The checks above do not look at the case itself. If the data layer will not delete it, that
    // arrives here as false, with the reason, if there is one, in lastError.
    if (!RmaCases::deleteCase(id)) {
        const QString reason = dm.lastError().trimmed();
        Dialogs::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Delete failed.") + (reason.isEmpty() ? QString() : QStringLiteral("\n") + reason));
        return;
    }
    // Reloaded before the message, so the row is already gone while the message is open.
    refreshList();
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("RMA deleted."));
}

// Reads the case once and builds the dialog from that copy. Nothing is written back, and the list
// needs no refresh afterwards.
void RmaWidget::showRmaDetails(int id)
{
    const QVariantMap d = RmaCases::details(id);
    // An empty map is how a case that is not found shows itself, for example one deleted since the
    // list was loaded.
    if (d.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("RMA not found."));
        return;
    }
    // A missing key gives an empty string, so a row for a single value can be written without
    // checking that the case has it.
    auto text = [&d](const char* key) { return d.value(QLatin1String(key)).toString(); };
    const QString rmaNo = text("rma_no");

    // The dialog lives on the stack and owns its widgets, so they all go when the function
    // returns. The lambdas below may capture by reference because they are used only within this
    // function.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("rmaDetailsDialog"));
    // A case without a number is titled by its id, such as "RMA #12".
    dialog.setWindowTitle(rmaNo.isEmpty() ? QStringLiteral("RMA #%1").arg(id) : rmaNo);
    dialog.setMinimumSize(560, 480);
    dialog.resize(620, 560);
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the dialog's width, which the wrapping values need in order to break
    // their lines without scrolling sideways.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    lay->setContentsMargins(18, 14, 18, 14);
    lay->setSpacing(10);
    QLabel* heading = rmaLabel(rmaNo, QStringLiteral("font-size:18px; font-weight:700;"), content);
    heading->setObjectName(QStringLiteral("rmaDetailsTitle"));
    lay->addWidget(heading);

    auto section = [&](const QString& title) {
        QLabel* label = rmaLabel(title,
                                   QStringLiteral("font-size:12px; font-weight:700; color:#0f172a; background:#f1f5f9; "
                                                  "padding:5px 8px; border-radius:6px;"),
                                   content);
        label->setObjectName(QStringLiteral("rmaDetailsSection"));
        lay->addWidget(label);
    };
    // Adds one line under the last one, so the order of the calls below is the order on screen.
    // The captions' minimum width lines the values up, and the stretch gives the values the
    // remaining room.
    auto row = [&](const QString& caption, const QString& value) {
        auto* line = new QWidget(content);
        line->setObjectName(QStringLiteral("rmaDetailsRow"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(6, 1, 6, 1);
        QLabel* cap = rmaLabel(caption, QStringLiteral("color:#64748b; font-size:12px;"), line);
        cap->setMinimumWidth(140);
        QLabel* val = rmaLabel(value.isEmpty() ? QStringLiteral("—") : value,
                                 QStringLiteral("color:#0f172a; font-size:13px; font-weight:500;"), line);
        val->setObjectName(QStringLiteral("rmaDetailsValue"));
        val->setWordWrap(true);
        h->addWidget(cap);
        h->addWidget(val, 1);
        lay->addWidget(line);
    };

    section(QStringLiteral("CUSTOMER / PRODUCT"));
    row(QStringLiteral("Customer"), text("customer") + QStringLiteral("  ") + text("customer_phone"));
    row(QStringLiteral("Product"), text("item_name"));
    row(QStringLiteral("Old Serial"), text("old_serial"));
    row(QStringLiteral("New Serial"), text("new_serial"));
    row(QStringLiteral("Sale Invoice"), text("sale_id"));
    section(QStringLiteral("SUPPLIER"));
    row(QStringLiteral("Supplier"), text("supplier_name"));
    row(QStringLiteral("Purchase Invoice"), text("purchase_invoice"));
    row(QStringLiteral("Supplier RMA"), text("supplier_rma_no"));
    row(QStringLiteral("Status"), text("supplier_status"));
    row(QStringLiteral("Decision"), text("supplier_decision"));
    row(QStringLiteral("Sent / Expected"), text("sent_date") + QStringLiteral(" / ") + text("expected_return_date"));
    row(QStringLiteral("Received"), text("received_date"));
    row(QStringLiteral("Replacement Serial"), text("replacement_serial"));
    section(QStringLiteral("CUSTOMER STATUS"));
    row(QStringLiteral("Status"), text("customer_status"));
    row(QStringLiteral("Reason"), text("reason_category") + QStringLiteral(" — ") + text("reason"));
    section(QStringLiteral("TIMELINE"));
    const QVariantList timeline = d.value(QStringLiteral("timeline")).toList();
    for (const QVariant& entry : timeline) {
        const QVariantMap e = entry.toMap();
        // Sixteen characters keep the time down to the minute: "2024-03-05 14:20:33" becomes
        // "2024-03-05 14:20". All three texts go in with one call, so a "%2" typed into a
        // description is shown as it is and not filled in.
        QLabel* line = rmaLabel(QStringLiteral("%1  ·  %2 — %3")
                                      .arg(e.value(QStringLiteral("created_at")).toString().left(16),
                                           e.value(QStringLiteral("status")).toString(),
                                           e.value(QStringLiteral("description")).toString()),
                                  QStringLiteral("color:#334155; font-size:12px; padding:2px 6px;"), content);
        line->setObjectName(QStringLiteral("rmaTimelineEntry"));
        line->setWordWrap(true);
        lay->addWidget(line);
    }
    if (timeline.isEmpty()) {
        QLabel* none = rmaLabel(QStringLiteral("No timeline yet."), QStringLiteral("color:#94a3b8; font-size:12px;"),
                                  content);
        none->setObjectName(QStringLiteral("rmaTimelineEntry"));
        lay->addWidget(none);
    }
    // Takes up the spare height, so a short case stays at the top and its rows are not spread
    // apart.
    lay->addStretch();
    // The content was made without a parent; the scroll area takes ownership of it here, after its
    // layout is complete.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->setContentsMargins(18, 0, 18, 12);
    // The Close button has the reject role in Qt, so it signals rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    Dialogs::exec(&dialog);
}
