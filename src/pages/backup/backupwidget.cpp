/*
 * Builds the shell of the Backup & Restore page: a navigation list, a status banner and a stack,
 * where list row, stack index and SubPage value are the same number. A click in the list makes the
 * sub-page if needed, switches the stack and refreshes what is now on show. BackupManager's
 * signals enter at the constructor and go to the Backup sub-page or, by slot name, to the Restore
 * panel. Long actions meet in one busy flag that holds buttons across the sub-pages. setupUI has
 * to run first, because other methods use the stack and the labels unchecked.
 */
#include "pages/backup/backupwidget.h"

#include "backup/backupmanager.h"
#include "cloud/firebaseclient.h"
#include "pages/backup/backuphistorypanel.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupsettingspanel.h"
#include "pages/backup/backuptour.h"
#include "pages/backup/cloudrepairpanel.h"
#include "sync/syncmanager.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/wraplabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/lazyhost.h"

using namespace BackupKit;

namespace {

// 600000 ms is ten minutes, counted from the moment the page is shown.
constexpr int kRefreshIntervalMs = 600000;

// Calls the slot of `target` with this signature ("refresh()", "setBusy(bool)", ...) when it
// has one: the panels plug into the shell through these hooks.
bool callIfPresent(QObject* target, const char* signature, QGenericArgument a0 = QGenericArgument(),
                   QGenericArgument a1 = QGenericArgument(), QGenericArgument a2 = QGenericArgument())
{
    // A null target is normal here: builtPanel gives nullptr for a sub-page not made yet, and the
    // call is then skipped.
    if (!target)
        return false;
    // Normalizing turns a const QString& parameter into QString, so
    // "onRestoreProgress(int,int,QString)" also finds a slot declared with the reference. The
    // compiler does not check these names: after a renamed slot the index is -1 and nothing is
    // called.
    const int index = target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData());
    if (index < 0)
        return false;
    // A direct call: the slot has finished when this returns. The Q_ARG types have to match the
    // slot's parameters, otherwise invoke returns false.
    return target->metaObject()->method(index).invoke(target, Qt::DirectConnection, a0, a1, a2);
}

} // namespace

BackupWidget::BackupWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BackupWidgetRoot"));
    // The order matters: the styling works on widgets that already exist, and refreshAll writes to
    // the banner and the Backup labels that setupUI makes.
    setupUI();
    applyModernStyles();
    refreshAll();

    BackupManager& bm = BackupManager::instance();
    // One progress signal serves two sub-pages, so the one on show decides who draws it. A step
    // that arrives while another sub-page is open is dropped; step and total are absolute numbers,
    // so the next one drawn is right by itself.
    connect(&bm, &BackupManager::progressChanged, this, [this](int step, int total, const QString& message) {
        if (stack->currentIndex() == BackupPage)
            onBackupProgress(step, total, message);
        else if (stack->currentIndex() == RestorePage)
            callIfPresent(builtPanel(RestorePage), "onRestoreProgress(int,int,QString)", Q_ARG(int, step),
                          Q_ARG(int, total), Q_ARG(QString, message));
    });
    connect(&bm, &BackupManager::backupFinished, this, &BackupWidget::onBackupFinished);
    // Sent whatever sub-page is on show, unlike the progress. builtPanel keeps the signal from
    // making the Restore panel just to tell it.
    connect(&bm, &BackupManager::restoreFinished, this, [this](bool ok, const QString& message) {
        callIfPresent(builtPanel(RestorePage), "onRestoreFinished(bool,QString)", Q_ARG(bool, ok),
                      Q_ARG(QString, message));
    });
    // Nothing is lost while another sub-page is open: onNavClicked refreshes the Backup sub-page
    // when the user comes back to it.
    connect(&bm, &BackupManager::driveConnectionChanged, this, [this](bool) {
        if (stack->currentIndex() == BackupPage)
            refreshBackupPage();
    });

    // The periodic refresh only runs while the page is on screen.
    m_refreshTimer = new QTimer(this);
    // Only set up here, not started. showEvent and hideEvent use the timer without a check, so it
    // has to exist before the page is first shown.
    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &BackupWidget::refreshAll);
}

BackupWidget::~BackupWidget() = default;

// Showing the page starts a full interval and does not refresh at once. start() on a timer already
// running begins the interval again.
void BackupWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_refreshTimer->start();
}

void BackupWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_refreshTimer->stop();
}

// Builds the list first and the stack second. The stack has to exist before buildBackupPage is
// called, which uses it as the parent of its scroll area.
void BackupWidget::setupUI()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(10);

    // Each part is made in the widget it goes into, so it is styled once.
    auto* title = new QLabel(QStringLiteral("Backup & Restore"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    outer->addWidget(title);

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    outer->addLayout(body, 1);

    auto* navFrame = new QFrame(this);
    navFrame->setObjectName(QStringLiteral("backupNavFrame"));
    navFrame->setFixedWidth(228);
    navFrame->setStyleSheet(QStringLiteral(
        "QFrame#backupNavFrame { background: white; border: 1px solid #e2e8f0; border-radius: 12px; }"));
    auto* navCol = new QVBoxLayout(navFrame);
    navCol->setContentsMargins(10, 12, 10, 12);
    navCol->setSpacing(8);

    navList = new QListWidget(navFrame);
    navList->setObjectName(QStringLiteral("backupNavList"));
    // Its rows are the page's sections, named in the window's language.
    navList->setProperty("i18nItems", true);
    navList->setFrameShape(QFrame::NoFrame);
    navList->setSpacing(3);
    navList->setCursor(Qt::PointingHandCursor);
    navList->setFocusPolicy(Qt::NoFocus);
    navList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    navList->setStyleSheet(QStringLiteral(
        "QListWidget#backupNavList { background: transparent; border: none; outline: none; }"
        "QListWidget#backupNavList::item { font-size: 13px; font-weight: 600; color: #475569; padding: 0 12px; "
        "border-radius: 8px; border-left: 3px solid transparent; }"
        "QListWidget#backupNavList::item:hover { background: #f1f5f9; color: #0f172a; }"
        "QListWidget#backupNavList::item:selected { background: #eff6ff; color: #1d4ed8; "
        "border-left: 3px solid #2563eb; }"
        "QListWidget#backupNavList QScrollBar:vertical { width: 8px; background: transparent; }"
        "QListWidget#backupNavList QScrollBar::handle:vertical { background: #cbd5e1; border-radius: 4px; "
        "min-height: 24px; }"
        "QListWidget#backupNavList QScrollBar::add-line:vertical, "
        "QListWidget#backupNavList QScrollBar::sub-line:vertical { height: 0; }"));
    // The order is that of the SubPage values, since onNavClicked uses the row number as the stack
    // index: row 3, History & Details, opens stack page 3. A new row needs its page at the same
    // place in the stack and its value in SubPage.
    const QStringList rows{QStringLiteral("📦   Backup Now"),       QStringLiteral("🔄   Sync"),
                           QStringLiteral("↩️   Restore Backup"),    QStringLiteral("📋   History & Details"),
                           QStringLiteral("⚙️   Settings"),          QStringLiteral("☁️   Cloud Repair")};
    for (const QString& text : rows) {
        auto* item = new QListWidgetItem(text, navList);
        item->setSizeHint(QSize(0, 42));
    }
    navCol->addWidget(navList, 1);

    lblStatusBanner = new WrapLabel(navFrame);
    lblStatusBanner->setObjectName(QStringLiteral("statusBanner"));
    lblStatusBanner->setWordWrap(true);
    lblStatusBanner->setAlignment(Qt::AlignCenter);
    lblStatusBanner->setMinimumHeight(74);
    navCol->addWidget(lblStatusBanner, 0);
    body->addWidget(navFrame);

    stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("mainStack"));
    // Backup Now is index 0 and is made at once: the constructor refreshes it, and the backup
    // progress and finish handlers write to its widgets without null checks.
    stack->addWidget(buildBackupPage());
    // The other sub-pages are made when first shown: most visits only look at Backup Now.
    stack->addWidget(new LazyHost([this](QWidget*) {
        // Runs when the host's content is first asked for, long after applyModernStyles went over
        // the page, so compactFields is applied to the new sub-page here.
        QWidget* page = buildSyncPage();
        compactFields(page);
        return page;
    }));
    // Adds indexes 2 to 5, so it has to come after the Backup and Sync sub-pages.
    createPanels();
    body->addWidget(stack, 1);

    // Selected before the signal is connected, so this does not run onNavClicked; the constructor
    // does the first refresh itself.
    navList->setCurrentRow(0);
    connect(navList, &QListWidget::currentRowChanged, this, &BackupWidget::onNavClicked);
}

// The order of the add calls gives the panels their stack indexes: Restore 2, History 3, Settings
// 4, Cloud Repair 5. Swapping two calls would make the list open the wrong panel.
void BackupWidget::createPanels()
{
    // Holds what the panels share. `make` is captured by value because the host calls it after
    // createPanels has returned.
    const auto add = [this](std::function<QWidget*()> make) {
        stack->addWidget(new LazyHost([this, make](QWidget*) {
            QWidget* panel = make();
            // Connected by name because the panel is known here only as a QWidget, which has no
            // such signal. A missing signal shows up as a warning at run time, not as a compile
            // error.
            connect(panel, SIGNAL(refreshAllRequested()), this, SLOT(refreshAll()));
            compactFields(panel);
            // A panel made while a long action runs starts with its buttons held too.
            callIfPresent(panel, "setBusy(bool)", Q_ARG(bool, m_busy));
            return panel;
        }));
    };
    add([this] {
        auto* restore = new BackupRestorePanel;
        connect(restore, &BackupRestorePanel::busyChanged, this, &BackupWidget::setBusy);
        // A History panel not made yet needs no word of the change: it is refreshed when it is
        // opened.
        connect(restore, &BackupRestorePanel::historyChanged, this, [this] {
            if (auto* history = qobject_cast<BackupHistoryPanel*>(builtPanel(HistoryPage)))
                history->refresh();
        });
        return restore;
    });
    add([this] {
        // Making History makes Restore too, through panel(). Restore's own maker must not ask for
        // History in the same way, or the two would call each other; it looks for History only
        // later, through builtPanel, when historyChanged arrives.
        auto* history = new BackupHistoryPanel;
        // History's restore continues on the Restore sub-page, which the user then sees.
        history->setRestorePanel(qobject_cast<BackupRestorePanel*>(panel(RestorePage)));
        // Goes through the list rather than the stack, so the selected row, the sub-page and its
        // refresh all follow from onNavClicked.
        connect(history, &BackupHistoryPanel::showRestorePageRequested, this,
                [this] { navList->setCurrentRow(RestorePage); });
        return history;
    });
    add([] { return new BackupSettingsPanel; });
    add([this] {
        auto* repair = new CloudRepairPanel;
        connect(repair, &CloudRepairPanel::busyChanged, this, &BackupWidget::setBusy);
        return repair;
    });
}

// May build the sub-page as a side effect, so code that only wants to notify uses builtPanel
// instead. An index outside the stack gives nullptr.
QWidget* BackupWidget::panel(int index)
{
    QWidget* w = stack->widget(index);
    if (auto* host = qobject_cast<LazyHost*>(w))
        return host->content();
    return w;
}

QWidget* BackupWidget::builtPanel(int index) const
{
    QWidget* w = stack->widget(index);
    if (auto* host = qobject_cast<LazyHost*>(w))
        return host->isBuilt() ? host->content() : nullptr;
    return w;
}

// Reaches only what is built by now, which is the shell and the Backup sub-page. The lazy
// sub-pages get compactFields from their makers.
void BackupWidget::applyModernStyles()
{
    UiStyle::applyPageStyle(this);
    compactFields(this);
}

QWidget* BackupWidget::subPage(int index)
{
    QWidget* w = panel(index);
    // The built-in sub-pages sit in a scroll area; panels are added as they are.
    if (auto* scroll = qobject_cast<QScrollArea*>(w))
        return scroll->widget();
    return w;
}

void BackupWidget::refreshAll()
{
    refreshStatusBanner();
    refreshSubPage(stack->currentIndex());
}

// `index` is the current stack page in refreshAll, the one caller. The panels share no base class
// with a refresh method, so theirs is called by name.
void BackupWidget::refreshSubPage(int index)
{
    switch (index) {
    case BackupPage:
        refreshBackupPage();
        break;
    case SyncPage:
        refreshSyncPage();
        break;
    default:
        callIfPresent(panel(index), "refresh()");
        break;
    }
}

// Collects the widgets for the tour after making all sub-pages. The targets copy the pointers as
// they are at that moment, so btnSyncNow copied before buildSyncPage ran would stay null in `t`.
void BackupWidget::runBackupGuide()
{
    // The tour walks every sub-page.
    for (int i = 0; i < stack->count(); ++i)
        panel(i);
    BackupTourTargets t;
    t.navList = navList;
    t.stack = stack;
    t.lblLastBackup = lblLastBackup;
    t.chkLocalBackup = chkLocalBackup;
    t.chkCloudBackup = chkCloudBackup;
    t.btnBackupNow = btnBackupNow;
    t.btnTestBackup = btnTestBackup;
    t.lblDriveAccount = lblDriveAccount;
    t.btnConnectDrive = btnConnectDrive;
    t.btnDisconnectDrive = btnDisconnectDrive;
    t.lblSyncStatus = lblSyncStatus;
    t.lblSyncQueue = lblSyncQueue;
    t.btnSyncNow = btnSyncNow;
    if (auto* restore = qobject_cast<BackupRestorePanel*>(panel(RestorePage))) {
        t.tblRestore = restore->restoreTable();
        t.btnRestore = restore->restoreButton();
    }
    if (auto* history = qobject_cast<BackupHistoryPanel*>(panel(HistoryPage))) {
        t.tblHistory = history->historyTable();
        t.btnHistView = history->viewButton();
        t.btnHistRestore = history->restoreButton();
        t.btnHistDownload = history->downloadButton();
        t.btnHistDelete = history->deleteButton();
    }
    if (auto* settings = qobject_cast<BackupSettingsPanel*>(panel(SettingsPage))) {
        t.chkAutoBackup = settings->autoBackupBox();
        t.cmbFrequency = settings->frequencyList();
        t.timeBackup = settings->timeBox();
        t.spinKeep = settings->keepBox();
        t.chkLocal = settings->localBox();
        t.chkDrive = settings->driveBox();
        t.btnSaveSettings = settings->saveButton();
    }
    // `t` may live on the stack because this call returns only when the tour is over.
    BackupTour::runBackupGuide(this, t);
}

void BackupWidget::onNavClicked(int index)
{
    // The list reports -1 when it has no current row; the sub-page on show then stays.
    if (index < 0)
        return;
    // Leaving Cloud Repair locks it again.
    if (stack->currentIndex() == CloudRepairPage && index != CloudRepairPage)
        callIfPresent(builtPanel(CloudRepairPage), "lockCloudRepair()");
    // Made before the switch and refreshed after it, because refreshAll looks at the stack's
    // current index. Opening History first runs panel(3), then makes 3 current, then refreshes the
    // banner and the History panel.
    panel(index);
    stack->setCurrentIndex(index);
    refreshAll();
}

// A plain flag, not a count: one setBusy(false) releases the buttons however many times true was
// set. btnSyncNow is null until the Sync sub-page is made, hence the null checks. The loop starts
// at RestorePage because the buttons of the two earlier sub-pages are members handled here.
void BackupWidget::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton* b : {btnBackupNow, btnSyncNow, btnTestBackup, btnConnectDrive}) {
        if (b)
            b->setEnabled(!busy);
    }
    // Sync Now waits for a whole-shop upload running in the background.
    if (btnSyncNow && SyncManager::instance().isUploadJobRunning())
        btnSyncNow->setEnabled(false);
    // Panels disable their own long-action buttons.
    for (int i = RestorePage; i < stack->count(); ++i)
        callIfPresent(builtPanel(i), "setBusy(bool)", Q_ARG(bool, busy));
}

// ---- Status banner and shared formatting ----------------------------------------------

namespace {

// The banner's two lines: its sign and title, and the line under it, in the window's
// language.
QString bannerText(const QString& sign, const QString& title, const QString& line)
{
    // `line` goes in as markup, so the caller escapes what is not fixed text. The three-argument
    // arg() fills all places in one pass, so a "%2" inside a value is not taken for a place.
    return QStringLiteral("%1 <b>%2</b><br><span style='font-weight:500'>%3</span>")
        .arg(sign, LanguageManager::currentText(title), line);
}

} // namespace

// A code not listed here, an empty one included, gives "Backup Required", the same fallback as in
// refreshStatusBanner. The text is also the key for translation, so callers translate it.
QString BackupWidget::statusTitle(const QString& overall)
{
    if (overall == QLatin1String("protected"))
        return QStringLiteral("Backup Protected");
    if (overall == QLatin1String("cloud_pending"))
        return QStringLiteral("Cloud Sync Pending");
    if (overall == QLatin1String("failed"))
        return QStringLiteral("Backup Failed");
    return QStringLiteral("Backup Required");
}

void BackupWidget::refreshStatusBanner()
{
    const BackupManager& bm = BackupManager::instance();
    const QString st = bm.overallStatus();
    const QString title = statusTitle(st);
    QString text;
    QString colours;
    if (st == QLatin1String("protected")) {
        // The phrase is translated with its %1 still in it and filled afterwards, so the lookup
        // key stays the same. A backup made 7500 seconds ago gives 7500 / 3600 = 2, and the banner
        // reads "Last: 2 hours ago".
        text = bannerText(QStringLiteral("✅"), title,
                          LanguageManager::currentText(QStringLiteral("Last: %1"))
                              .arg(formatTimeDifference(bm.lastSuccessfulBackup()).toHtmlEscaped()));
        colours = QStringLiteral("background: #ecfdf5; color: #166534; border: 1px solid #86efac;");
    } else if (st == QLatin1String("cloud_pending")) {
        text = bannerText(QStringLiteral("⏳"), title,
                          LanguageManager::currentText(QStringLiteral("Uploading to Drive...")));
        colours = QStringLiteral("background: #fffbeb; color: #854d0e; border: 1px solid #fcd34d;");
    } else if (st == QLatin1String("failed")) {
        text = bannerText(QStringLiteral("❌"), title,
                          LanguageManager::currentText(QStringLiteral("Please retry backup")));
        colours = QStringLiteral("background: #fef2f2; color: #991b1b; border: 1px solid #fca5a5;");
    } else {
        text = bannerText(QStringLiteral("⚠️"), title,
                          LanguageManager::currentText(QStringLiteral("No backups found")));
        colours = QStringLiteral("background: #fef2f2; color: #991b1b; border: 1px solid #fca5a5;");
    }
    lblStatusBanner->setText(text);
    lblStatusBanner->setStyleSheet(
        QStringLiteral("padding: 10px; border-radius: 10px; font-size: 11.5px; font-weight: 700; %1").arg(colours));
}

QString BackupWidget::formatSize(qint64 bytes) const
{
    return BackupManager::instance().formatSize(bytes);
}

QString BackupWidget::formatDate(const QDateTime& dt) const
{
    return BackupManager::instance().formatDate(dt);
}

// Whole division rounds down to the largest unit that fits: 60 s is "1 minute ago", 7199 s still
// "1 hour ago", and 13 days "1 week ago". A time in the future gives a negative difference and
// reads "just now".
QString BackupWidget::formatTimeDifference(const QDateTime& dt) const
{
    if (!dt.isValid())
        return QStringLiteral("never");
    const qint64 s = dt.secsTo(QDateTime::currentDateTime());
    // Said whole ("3 hours ago", "1 day ago"): the banner reads "Last: just now", never
    // "just now ago" or "1 hours".
    if (s <= 59)
        return QStringLiteral("just now");
    // n is at least 1, since each range starts at one whole unit of its own.
    const auto ago = [](qint64 n, const char* one, const char* many) {
        return n == 1 ? QStringLiteral("1 %1 ago").arg(QLatin1String(one))
                      : QStringLiteral("%1 %2 ago").arg(n).arg(QLatin1String(many));
    };
    if (s < 3600)
        return ago(s / 60, "minute", "minutes");
    if (s < 86400)
        return ago(s / 3600, "hour", "hours");
    if (s < 604800)
        return ago(s / 86400, "day", "days");
    return ago(s / 604800, "week", "weeks");
}

// Returns the value label, whose parent is the tile. Callers may rename that label; the detail
// line keeps the name "tileDetail" and is found again through the value label's parent. Without a
// grid the tile is made but not placed.
QLabel* BackupWidget::createStatusCard(const QString& title, const QString& value, const QString& detail,
                                       QWidget* parent, QGridLayout* grid, int row, int col)
{
    auto* tile = new QFrame(parent);
    tile->setObjectName(QStringLiteral("infoTile"));
    tile->setStyleSheet(
        QStringLiteral("QFrame#infoTile { background:#f8fafc; border:1px solid #e9eef5; border-radius:8px; }"));
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(1);
    // Plain text is set before the text itself, so a value with "<" in it is shown as written.
    auto plain = [tile](const QString& text, const QString& css, bool wrap) {
        QLabel* l = wrap ? new WrapLabel(tile) : new QLabel(tile);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setWordWrap(wrap);
        l->setStyleSheet(css);
        return l;
    };
    // Titles are "<icon> <caption>"; the icon is not shown.
    v->addWidget(plain(title.mid(2).trimmed(),
                       QStringLiteral("QLabel { font-size:11px; font-weight:600; color:#64748b; border:none; }"), false));
    QLabel* valueLabel =
        plain(value, QStringLiteral("QLabel { font-size:14px; font-weight:700; color:#0f172a; border:none; }"), true);
    valueLabel->setObjectName(QStringLiteral("tileValue"));
    v->addWidget(valueLabel);
    QLabel* detailLabel = plain(detail, QStringLiteral("QLabel { font-size:11px; color:#94a3b8; border:none; }"), true);
    detailLabel->setObjectName(QStringLiteral("tileDetail"));
    v->addWidget(detailLabel);
    if (grid)
        grid->addWidget(tile, row, col);
    return valueLabel;
}

QString BackupWidget::createProgressBarStyle() const
{
    // The radius of 4 is half of the 8 pixel height buildBackupPage gives its bar, which makes the
    // ends round.
    return QStringLiteral("QProgressBar { border: none; border-radius: 4px; background: #e2e8f0; }"
                          "QProgressBar::chunk { background: #2563eb; border-radius: 4px; }");
}

QString BackupWidget::createTableStyle() const
{
    // The grid lines are transparent and each cell draws its own bottom border, so only lines
    // between rows are seen. The hover rule leaves out selected cells, which keep their selection
    // colour under the mouse.
    return QStringLiteral(
        "QTableWidget, QTableView { background: white; border: 1px solid #e9ecef; border-radius: 8px; "
        "gridline-color: transparent; outline: none; selection-background-color: #eff6ff; "
        "selection-color: #0f172a; }"
        "QTableWidget::item, QTableView::item { padding: 6px 10px; border-bottom: 1px solid #f1f5f9; "
        "color: #334155; font-size: 12.5px; }"
        "QTableWidget::item:selected, QTableView::item:selected { background: #eff6ff; color: #1e3a8a; }"
        "QTableWidget::item:hover:!selected, QTableView::item:hover:!selected { background: #f8fafc; }"
        "QHeaderView::section { background: #f8fafc; color: #475569; padding: 6px 10px; border: none; "
        "border-bottom: 1px solid #e2e8f0; font-weight: 700; font-size: 12px; }"
        "QTableCornerButton::section { background: #f8fafc; border: none; }");
}
