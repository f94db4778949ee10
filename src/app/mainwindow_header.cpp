/*
 * Builds the header bar and the support area at the foot of the sidebar, and keeps the header's
 * changing parts up to date. buildHeader has to run first, since the other header methods work on
 * the frame, labels and menu it creates, and connectHeaderQuickActions finds its buttons there by
 * object name. Signals from the upload, the accounts' marks run, the sync and the session only
 * trigger a refresh: refreshHeaderSyncState and refreshUserChip then read the current state afresh
 * from the shared instances. Logging out goes through sign-in again and rebuilds the pages before
 * the first one is shown.
 */
#include "app/mainwindow.h"
#include "app/refusednotice.h"

#include "app/shellglyphs.h"
#include "app/signindialog.h"
#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/money/accountmarksfill.h"
#include "pages/branches/branchselector.h"
#include "pages/inventory/itemwidget.h"
#include "pages/pos/poswidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/settings/settingswidget.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// The bottom border is 2 pixels, which gives a raised edge, and drops to 1 pixel while pressed, so
// that the button looks pushed in.
const QString kHeaderActionStyle = QStringLiteral(
    "QPushButton { color: #000000; background: #ffffff; border: 1px solid #cbd5e1; border-bottom: 2px solid #cbd5e1;"
    " font-size: 12px; font-weight: 700; padding: 0 9px; min-height: 0; min-width: 0; border-radius: 7px; }"
    "QPushButton:hover { color: #000000; background: #eff6ff; border: 1px solid #3b82f6;"
    " border-bottom: 2px solid #3b82f6; }"
    "QPushButton:pressed { color: #000000; background: #dbeafe; border: 1px solid #2563eb;"
    " border-bottom: 1px solid #2563eb; }"
    "QPushButton:disabled { color: #64748b; background: #f1f5f9; border: 1px solid #e2e8f0; }");

// Takes away minimum size and padding that a wider style sheet may set; in a button fixed at 34 or
// 36 pixels they would leave the glyph too little room.
const QString kBareButtonStyle = QStringLiteral("QPushButton { min-width:0; min-height:0; padding:0; }");

// A left-button release on the widget runs onClick and is consumed; everything else
// passes. It is parented to the widget it watches, so it goes with it.
class ClickFilter : public QObject
{
public:
    // May be left empty: eventFilter tests it before the call, because calling an empty
    // std::function throws.
    std::function<void()> onClick;

    // Runs before the widget's own handler. Releases over plain labels inside the widget arrive
    // here too, because a QLabel without text interaction ignores mouse events and Qt then passes
    // them on to the parent.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type is tested first, as the cast to QMouseEvent holds only for a mouse event.
        if (event->type() == QEvent::MouseButtonRelease && onClick
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            onClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Gives a click to widgets that have no clicked signal of their own. Install it once per widget:
// Qt asks the filter installed last first, and as that one consumes the release, an earlier
// onClick would no longer run.
void installClick(QWidget* widget, std::function<void()> onClick)
{
    auto* filter = new ClickFilter;
    filter->onClick = std::move(onClick);
    widget->installEventFilter(filter);
    filter->setParent(widget);
}

// Shortens the text with an ellipsis to the label's maximum width, not its current one, which is
// not settled before the first layout. The label therefore needs a maximum set beforehand; with
// Qt's huge default nothing would be cut.
QString elided(const QLabel* label, const QString& text)
{
    return QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, label->maximumWidth());
}

// Contact details of the support desk are deployment values, kept in the per-machine
// settings so that a reseller can put its own in.
QString supportValue(const char* key, const QString& fallback)
{
    const QSettings settings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    // The key "phone1" is read as "support/phone1". A value of spaces only is trimmed to nothing
    // and gives the fallback, just as a missing one does.
    const QString value = settings.value(QLatin1String("support/") + QLatin1String(key)).toString().trimmed();
    return value.isEmpty() ? fallback : value;
}

} // namespace

// The header reads from left to right in the order of the addWidget calls, not of creation: the
// Refresh button is made before the sync label and the refused notice but stands to their right,
// because it is added after them.
void MainWindow::buildHeader(QWidget* rightPanel)
{
    headerFrame = new QFrame(rightPanel);
    headerFrame->setObjectName(QStringLiteral("headerFrame"));
    headerFrame->setFixedHeight(72);
    // The window's own eventFilter sees the frame's events before the frame does.
    headerFrame->installEventFilter(this);
    auto* layout = new QHBoxLayout(headerFrame);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(6);

    // Fixes the height only, so the width follows the text and icon unless the caller sets a size
    // afterwards. Without focus, a click leaves the keyboard focus in the field the user was
    // working in. Adding the button to the layout is left to the caller.
    const auto makeHeaderAction = [this](const QString& text, const QString& tooltip, const QString& style) {
        auto* button = new QPushButton(text, headerFrame);
        button->setFixedHeight(34);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tooltip);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(style);
        return button;
    };
    const auto makeHeaderIcon = [this](char16_t code, const QString& tooltip) {
        auto* button = new QPushButton(ShellGlyphs::glyph(code), headerFrame);
        button->setObjectName(QStringLiteral("headerIconBtn"));
        button->setFixedSize(34, 34);
        button->setStyleSheet(kBareButtonStyle);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(tooltip);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    const auto makeSep = [this] {
        auto* sep = new QFrame(headerFrame);
        sep->setObjectName(QStringLiteral("headerSep"));
        sep->setFixedSize(1, 24);
        return sep;
    };

    toggleBtn = new QPushButton(ShellGlyphs::glyph(ShellGlyphs::Icon::Menu), headerFrame);
    toggleBtn->setObjectName(QStringLiteral("toggleBtn"));
    toggleBtn->setFixedSize(36, 36);
    toggleBtn->setToolTip(QStringLiteral("Toggle Sidebar"));
    toggleBtn->setStyleSheet(kBareButtonStyle);
    toggleBtn->setCursor(Qt::PointingHandCursor);
    toggleBtn->setFocusPolicy(Qt::NoFocus);
    connect(toggleBtn, &QPushButton::clicked, this, &MainWindow::toggleSidebar);
    layout->addWidget(toggleBtn);

    auto* heading = new QWidget(headerFrame);
    heading->setObjectName(QStringLiteral("pageHeading"));
    auto* headingLayout = new QVBoxLayout(heading);
    headingLayout->setSpacing(0);
    headingLayout->setContentsMargins(6, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Dashboard"), heading);
    title->setObjectName(QStringLiteral("pageTitle"));
    auto* crumb = new QLabel(QStringLiteral("Home  ›  Overview"), heading);
    crumb->setObjectName(QStringLiteral("pageCrumb"));
    // The stretches above and below keep the two lines together in the middle of the header's
    // height.
    headingLayout->addStretch();
    headingLayout->addWidget(title);
    headingLayout->addWidget(crumb);
    headingLayout->addStretch();
    layout->addWidget(heading);
    layout->addSpacing(8);
    // Takes up the free width, so that everything added from here on stands at the right edge.
    layout->addStretch();

    branchSelector = new BranchSelector(headerFrame);
    branchSelector->setObjectName(QStringLiteral("branchSelector"));
    branchSelector->setMaximumWidth(260);
    layout->addWidget(branchSelector);
    // The picker appears once a second branch is known (a pull can bring one): the header
    // then fits its buttons again.
    branchSelector->installEventFilter(this);
    // A branch can also change outside the selector; that reaches the same slot through
    // BranchContext.
    connect(branchSelector, &BranchSelector::branchChanged, this, &MainWindow::onBranchChanged);
    connect(branchSelector, &BranchSelector::allBranchesSelected, this, &MainWindow::onBranchChanged);
    connect(&BranchContext::instance(), &BranchContext::branchChanged, this, &MainWindow::onBranchChanged);

    btnRefresh = makeHeaderAction(QStringLiteral("Refresh"), QStringLiteral("Refresh this screen and sync all business data"),
                                  kHeaderActionStyle);
    btnRefresh->setObjectName(QStringLiteral("headerRefreshBtn"));
    btnRefresh->setIcon(ShellGlyphs::makeHeaderGlyphIcon(ShellGlyphs::glyph(ShellGlyphs::Icon::Sync), 18));
    btnRefresh->setIconSize(QSize(15, 15));
    // Replaces the height-only setting of makeHeaderAction, so this button's width does not follow
    // its text.
    btnRefresh->setFixedSize(92, 34);
    connect(btnRefresh, &QPushButton::clicked, this, &MainWindow::onRefreshClicked);

    headerSyncState = new QLabel(headerFrame);
    headerSyncState->setObjectName(QStringLiteral("headerSyncState"));
    // The text can contain "<1 min"; as plain text the "<" is shown as it is and not taken for
    // markup.
    headerSyncState->setTextFormat(Qt::PlainText);
    headerSyncState->setStyleSheet(QStringLiteral(
        "QLabel { color:#1d4ed8; background:#eff6ff; border:1px solid #bfdbfe; border-radius:8px; "
        "padding:4px 10px; font-size:12px; font-weight:600; }"));
    headerSyncState->setFixedHeight(34);
    headerSyncState->setVisible(false);
    layout->addWidget(headerSyncState);
    refusedNotice = new RefusedNotice(headerFrame);
    layout->addWidget(refusedNotice);
    refusedNotice->refresh();
    // The jobs are shared instances. With this window as the receiver, Qt drops the connections
    // when the window is destroyed. A repeated signal only writes the current state into the label
    // again.
    UploadJob& uploadJob = SyncManager::instance().uploadJob();
    connect(&uploadJob, &UploadJob::progressChanged, this, &MainWindow::refreshHeaderSyncState);
    connect(&uploadJob, &UploadJob::finished, this, &MainWindow::refreshHeaderSyncState);
    // The accounts' marks an older file's large ledger is summed for after the first open.
    AccountMarksFill& marks = AccountMarksFill::instance();
    connect(&marks, &BackgroundFileRun::progressChanged, this, &MainWindow::refreshHeaderSyncState);
    connect(&marks, &BackgroundFileRun::finished, this, &MainWindow::refreshHeaderSyncState);
    // A session working without the cloud says so, and what happens or what to do.
    AuthManager& auth = AuthManager::instance();
    connect(&auth, &AuthManager::offlineModeChanged, this, &MainWindow::refreshHeaderSyncState);
    connect(&auth, &AuthManager::sessionChanged, this, &MainWindow::refreshHeaderSyncState);
    connect(&SyncManager::instance(), &SyncManager::autoSyncFinished, this, &MainWindow::refreshHeaderSyncState);
    // Called once by hand, since a signal sent before the connections were made is not delivered
    // and an upload may already be running.
    refreshHeaderSyncState();
    layout->addWidget(btnRefresh);

    auto* guide = makeHeaderAction(QStringLiteral("Guide"), QStringLiteral("Open the Quick Start Guide"), kHeaderActionStyle);
    guide->setObjectName(QStringLiteral("headerGuideBtn"));
    guide->setFixedSize(64, 34);
    connect(guide, &QPushButton::clicked, this, &MainWindow::showOnboardingGuide);
    layout->addWidget(guide);

    auto* item = makeHeaderAction(QStringLiteral("Item"), QStringLiteral("Open Item page and add a product"), kHeaderActionStyle);
    item->setObjectName(QStringLiteral("headerItemAction"));
    item->setIcon(ShellGlyphs::makeHeaderGlyphIcon(ShellGlyphs::glyph(ShellGlyphs::Icon::Item), 18));
    item->setIconSize(QSize(15, 15));
    // Overrides the NoFocus of makeHeaderAction, so this button can be reached with the Tab key.
    item->setFocusPolicy(Qt::StrongFocus);
    // The dialog is opened in the callback handed to routeTo. itemPage is read only when that
    // callback runs, so pages rebuilt after a logout are found without connecting again.
    connect(item, &QPushButton::clicked, this,
            [this] { routeTo(7, {}, [this] { itemPage->openAddProductDialog(); }); });
    layout->addWidget(item);

    auto* newSale = makeHeaderAction(QStringLiteral("New Sale"), QStringLiteral("Create a new Sales Invoice"),
                                     kHeaderActionStyle);
    newSale->setObjectName(QStringLiteral("headerNewSaleAction"));
    newSale->setIcon(ShellGlyphs::makeHeaderGlyphIcon(ShellGlyphs::glyph(ShellGlyphs::Icon::Add), 18));
    newSale->setIconSize(QSize(15, 15));
    // Set from the rights held while the header is built. The clicks of this button, POS and
    // Purchase are connected in connectHeaderQuickActions, which asks for the rights again.
    newSale->setVisible(RoleManager::instance().hasPermission(QStringLiteral("sales.create")));
    layout->addWidget(newSale);

    auto* pos = makeHeaderAction(QStringLiteral("POS"), QStringLiteral("Open Point of Sale"), kHeaderActionStyle);
    pos->setObjectName(QStringLiteral("headerPosAction"));
    pos->setIcon(ShellGlyphs::makeHeaderGlyphIcon(ShellGlyphs::glyph(ShellGlyphs::Icon::PointOfSale), 18));
    pos->setIconSize(QSize(15, 15));
    pos->setVisible(RoleManager::instance().hasPermission(QStringLiteral("sales.view")));
    layout->addWidget(pos);

    auto* purchase = makeHeaderAction(QStringLiteral("Purchase"), QStringLiteral("Create a new Purchase Entry"),
                                      kHeaderActionStyle);
    purchase->setObjectName(QStringLiteral("headerNewPurchaseAction"));
    purchase->setIcon(ShellGlyphs::makeHeaderGlyphIcon(ShellGlyphs::glyph(ShellGlyphs::Icon::Purchase), 18));
    purchase->setIconSize(QSize(15, 15));
    purchase->setVisible(RoleManager::instance().hasPermission(QStringLiteral("purchase.create")));
    layout->addWidget(purchase);

    auto* fullScreen = makeHeaderIcon(ShellGlyphs::Icon::FullScreen, QStringLiteral("Fullscreen"));
    // The window's state is read at the click and not remembered, so the button also does the
    // right thing after full screen was entered or left in another way.
    connect(fullScreen, &QPushButton::clicked, this, [this] {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    });
    layout->addWidget(fullScreen);

    layout->addSpacing(2);
    layout->addWidget(makeSep());
    layout->addSpacing(2);

    userChip = new QFrame(headerFrame);
    userChip->setObjectName(QStringLiteral("headerUserChip"));
    // Margins, avatar, spacing and the longest label come to 4 + 36 + 8 + 132 + 8 = 188 pixels
    // before the style sheet's padding, so the limit of 220 leaves the name its full 132.
    userChip->setMaximumWidth(220);
    userChip->setCursor(Qt::PointingHandCursor);
    // The rules name the object because QLabel is itself a QFrame: a bare QFrame rule would also
    // give the labels in the chip the padding and the hover colour.
    userChip->setStyleSheet(QStringLiteral("QFrame#headerUserChip { background: transparent; border-radius: 8px; "
                                           "padding: 2px 4px; }QFrame#headerUserChip:hover { background: "
                                           "rgba(59,130,246,0.12); }"));
    auto* chipLayout = new QHBoxLayout(userChip);
    chipLayout->setContentsMargins(4, 2, 8, 2);
    chipLayout->setSpacing(8);
    auto* avatar = new QLabel(QStringLiteral("A"), userChip);
    avatar->setObjectName(QStringLiteral("headerAvatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    chipLayout->addWidget(avatar);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    // The texts of the avatar, name and role are replaced by refreshUserChip before this method
    // ends. The maximum widths matter, since elided cuts against them.
    auto* name = new QLabel(QStringLiteral("Admin"), userChip);
    name->setObjectName(QStringLiteral("headerUserName"));
    name->setMaximumWidth(132);
    auto* role = new QLabel(QStringLiteral("Administrator"), userChip);
    role->setObjectName(QStringLiteral("headerUserRole"));
    role->setMaximumWidth(132);
    column->addStretch();
    column->addWidget(name);
    column->addWidget(role);
    column->addStretch();
    chipLayout->addLayout(column);
    layout->addWidget(userChip);

    userMenu = new QMenu(userChip);
    userMenu->setStyleSheet(QStringLiteral(
        "QMenu { background: #ffffff; border: 1px solid #e2e8f0; border-radius: 8px; padding: 6px; }"
        "QMenu::item { padding: 8px 28px 8px 12px; border-radius: 6px; font-size: 13px; }"
        "QMenu::item:selected { background: #eff6ff; color: #1d4ed8; }"));
    connect(userMenu->addAction(QStringLiteral("Profile / Settings")), &QAction::triggered, this,
            [this] { showPage(21); });
    userMenu->addSeparator();
    connect(userMenu->addAction(QStringLiteral("Logout")), &QAction::triggered, this, &MainWindow::logout);
    installClick(userChip, [this] { showUserMenu(); });

    refreshUserChip();
    // The header frame is the receiver here, so the connection ends with the header whose labels
    // it fills.
    connect(&AuthManager::instance(), &AuthManager::sessionChanged, headerFrame, [this] { refreshUserChip(); });
}

// Needs the header built, as headerFrame is used without a test; a button that is not found is
// skipped. To be called once per header: each further call would connect the buttons again and a
// single click would then act several times.
void MainWindow::connectHeaderQuickActions()
{
    if (auto* newSale = headerFrame->findChild<QPushButton*>(QStringLiteral("headerNewSaleAction"))) {
        // The business mode is read at each click, so a change of mode takes effect without new
        // connections. In restaurant mode the click opens page 37 and no invoice is started.
        connect(newSale, &QPushButton::clicked, this, [this] {
            if (m_businessMode == Pharmacy::Restaurant) {
                showPage(37);
                return;
            }
            // A new invoice is started only on a sales page the user could open.
            if (RoleManager::instance().hasPermission(QStringLiteral("sales.create")))
                routeTo(8, {}, [this] { salesPage->startNewSale(); });
        });
    }
    if (auto* pos = headerFrame->findChild<QPushButton*>(QStringLiteral("headerPosAction"))) {
        connect(pos, &QPushButton::clicked, this, [this] {
            // Asked again at the click because the button's visibility was settled earlier and the
            // rights may have changed since. Without the right the click does nothing.
            if (RoleManager::instance().hasPermission(QStringLiteral("sales.view")))
                showPage(26);
        });
    }
    if (auto* purchase = headerFrame->findChild<QPushButton*>(QStringLiteral("headerNewPurchaseAction"))) {
        connect(purchase, &QPushButton::clicked, this, [this] {
            if (RoleManager::instance().hasPermission(QStringLiteral("purchase.create")))
                routeTo(12, {}, [this] { purchasePage->startNewPurchase(); });
        });
    }
}

// Fills the chip from the current session and does nothing before the chip exists. The name is the
// first of display name, username and email that is not empty, then "Admin". With no display name
// and the username "sara", the label shows "sara" and the avatar "S".
void MainWindow::refreshUserChip()
{
    if (!userChip)
        return;
    const AuthManager& auth = AuthManager::instance();
    QString name = auth.displayName();
    if (name.isEmpty())
        name = auth.username();
    if (name.isEmpty())
        name = auth.email();
    if (name.isEmpty())
        name = QStringLiteral("Admin");
    QString role = auth.roleName();
    if (role.isEmpty())
        role = QStringLiteral("Employee");
    auto* nameLabel = userChip->findChild<QLabel*>(QStringLiteral("headerUserName"));
    auto* roleLabel = userChip->findChild<QLabel*>(QStringLiteral("headerUserRole"));
    auto* avatar = userChip->findChild<QLabel*>(QStringLiteral("headerAvatar"));
    if (nameLabel) {
        // The label gets the shortened text and the tool tip the whole name, so a long name can
        // still be read.
        nameLabel->setText(elided(nameLabel, name));
        nameLabel->setToolTip(name);
    }
    if (roleLabel) {
        roleLabel->setText(elided(roleLabel, role));
        roleLabel->setToolTip(role);
    }
    if (avatar) {
        // toUpper leaves letters of scripts without upper case, such as Bengali, as they are.
        const QString initial = name.left(1).toUpper();
        avatar->setText(initial.isEmpty() ? QStringLiteral("A") : initial);
    }
}

void MainWindow::showUserMenu()
{
    // popup expects screen coordinates, hence the mapping. The menu opens 4 pixels below the chip
    // at its left edge: for a chip 40 pixels high the point is (0, 44) within it. The call returns
    // at once, and the choice arrives through the actions' triggered signals.
    userMenu->popup(userChip->mapToGlobal(QPoint(0, userChip->height() + 4)));
}

// Each step depends on the one before: the user agrees, the session ends, someone signs in, and
// only then are the pages made again. Stopping at the question or at a failed logout leaves the
// pages as they are.
void MainWindow::logout()
{
    // No is the default button, so pressing Enter by habit does not log out.
    const auto answer = Dialogs::question(this, QStringLiteral("Logout"),
                                          QStringLiteral("Are you sure you want to logout?\nYou will need to sign in again."),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (!AuthManager::instance().logout(false)) {
        Dialogs::warning(this, QStringLiteral("Logout"), AuthManager::instance().lastError());
        return;
    }
    // quit only asks the event loop to end and then returns, so the return after it is needed to
    // keep the pages from being rebuilt with nobody signed in.
    if (!SignInDialog::run(this)) {
        QCoreApplication::quit();
        return;
    }
    // Whoever signed in now must not find the previous session's lists, forms and place.
    rebuildPages();
    // Set before showPage, so that nothing it runs still sees the index of the page the previous
    // user was on.
    currentPageIndex = 0;
    showPage(0);
    refreshRoleAccess();
    refreshUserChip();
    // Runs from the event loop 600 milliseconds later, so the first page can appear without
    // waiting for the count.
    QTimer::singleShot(600, this, &MainWindow::startPharmacyAlertCount);
}

// One label serves three sources in a fixed order: a running upload comes first, then the
// accounts' marks run, then the cloud notice. Each call sets text, tool tip and visibility
// together, so nothing of an earlier state remains.
void MainWindow::refreshHeaderSyncState()
{
    const UploadJob& job = SyncManager::instance().uploadJob();
    if (!job.isRunning()) {
        const AccountMarksFill& marks = AccountMarksFill::instance();
        if (!marks.isRunning()) {
            const AuthManager::CloudNotice notice = AuthManager::instance().cloudNotice();
            headerSyncState->setText(LanguageManager::currentText(notice.text));
            headerSyncState->setToolTip(LanguageManager::currentText(notice.detail));
            // A notice with empty text hides the label, which is how it disappears once there is
            // nothing to tell.
            headerSyncState->setVisible(!notice.text.isEmpty());
            return;
        }
        // At least 1, so that a total still at zero does not divide by zero; with nothing done the
        // result is then 0%.
        const qint64 total = qMax<qint64>(1, marks.total());
        // Multiplied before dividing, because 50 / 200 in whole numbers would be 0, while 50 * 100
        // / 200 gives 25. The bounds keep the figure within 0 to 100 even if done runs past the
        // total.
        const int percent = int(qBound(qint64(0), marks.done() * 100 / total, qint64(100)));
        // The text is translated with its %1 still in place and the number is put in afterwards,
        // so the translation is looked up under one fixed text whatever the percentage.
        headerSyncState->setText(LanguageManager::currentText(QStringLiteral("Accounts %1%")).arg(percent));
        headerSyncState->setToolTip(
            LanguageManager::currentText(
                QStringLiteral("The accounts' postings are summed once for this version: %1% done. The program stays "
                               "usable meanwhile."))
                .arg(percent));
        headerSyncState->setVisible(true);
        return;
    }
    // Held in a local for the whole method, so the label and the tool tip show the same counts.
    const UploadJob::Progress p = job.progress();
    const QLocale locale;
    // Short enough that the header's buttons keep their words at 1280 pixels: thousands as
    // "k", millions as "M"; the exact counts are in the tool tip and the Sync Center.
    const auto shortCount = [&locale](qint64 n) {
        // In an English locale 9999 stays "9,999", 12345 becomes "12.3k", 123456 becomes "123k"
        // and 2500000 becomes "2.50M". The decimal is dropped from 100000 on to save width.
        if (n < 10000)
            return locale.toString(n);
        if (n < 1000000)
            return locale.toString(double(n) / 1000.0, 'f', n < 100000 ? 1 : 0) + QLatin1Char('k');
        return locale.toString(double(n) / 1000000.0, 'f', 2) + QLatin1Char('M');
    };
    QString text = QStringLiteral("↑ %1 / %2").arg(shortCount(p.sent), shortCount(p.toSend));
    // A negative value leaves the time out. Minutes are rounded up: 59 seconds give "<1 min", 60
    // give (60 + 59) / 60 = 1 and 61 give 2.
    if (p.secondsLeft >= 0)
        text += p.secondsLeft < 60 ? QStringLiteral(" · <1 min") : QStringLiteral(" · %1 min").arg((p.secondsLeft + 59) / 60);
    headerSyncState->setText(text);
    // The three values go in with one arg call, which replaces all markers in a single pass; a
    // "%2" inside the title would not be taken for a marker.
    headerSyncState->setToolTip(LanguageManager::currentText(QStringLiteral("%1: %2 of %3 records sent. The program stays usable meanwhile."))
                                    .arg(LanguageManager::currentText(job.title()), locale.toString(p.sent), locale.toString(p.toSend)));
    headerSyncState->setVisible(true);
}

// Needs the sidebar frame and its layout to exist, and adds itself after whatever that layout
// already holds. The area is one click target that opens the support dialog.
void MainWindow::buildStatusArea()
{
    auto* area = new QWidget(sidebarFrame);
    area->setObjectName(QStringLiteral("statusArea"));
    area->setFixedHeight(82);
    area->setCursor(Qt::PointingHandCursor);
    area->setToolTip(QStringLiteral("Developer Support"));
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* dot = new QLabel(QStringLiteral("●"), area);
    // The green is fixed here and does not follow any connection or support state.
    dot->setStyleSheet(QStringLiteral("color: #22C55E; font-size: 10px; background: transparent;"));
    auto* caption = new QLabel(QStringLiteral("Developer Support"), area);
    caption->setStyleSheet(QStringLiteral("color: #E2E8F0; font-size: 12px; font-weight: 600; background: transparent;"));
    row->addWidget(dot);
    row->addWidget(caption);
    row->addStretch();
    layout->addLayout(row);
    // The version is written out here, in the support dialog and in the English window title, so
    // the three have to be changed together.
    auto* version = new QLabel(QStringLiteral("ORVANE v1.1.3"), area);
    version->setStyleSheet(QStringLiteral("color: #64748B; font-size: 11px; background: transparent;"));
    layout->addWidget(version);
    sidebarFrame->layout()->addWidget(area);
    installClick(area, [this] { showDeveloperSupport(); });
}

void MainWindow::showDeveloperSupport()
{
    // The dialog lives on the stack and owns everything built below, so no pointer to its widgets
    // may be kept after this method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Developer Support"));
    dialog.setMinimumWidth(420);
    // The rules pick their widgets by the object names given below; a renamed label silently loses
    // its look.
    dialog.setStyleSheet(QStringLiteral(
        "QDialog { background: #ffffff; }"
        "QLabel#dsTitle { font-size: 18px; font-weight: 700; color: #111827; }"
        "QLabel#dsSub { font-size: 13px; color: #6b7280; }"
        "QLabel#dsSection { font-size: 11px; font-weight: 700; color: #9ca3af; letter-spacing: 0.5px; }"
        "QLabel#dsBody { font-size: 13px; color: #1f2937; }"
        "QLabel#dsFooter { font-size: 11px; color: #9ca3af; }"
        "QFrame#dsCard { background: #f8fafc; border: 1px solid #e2e8f0; border-radius: 12px; }"
        "QPushButton#dsClose { background: #4f46e5; color: white; border: none; border-radius: 8px;"
        " padding: 10px 20px; font-weight: 600; font-size: 13px; }"
        "QPushButton#dsClose:hover { background: #4338ca; }"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(14);
    // Plain text matters here because some of the shown values come from the machine's settings,
    // and a "<" or "&" in them must appear as typed.
    const auto label = [&dialog](const QString& text, const char* objectName) {
        auto* l = new QLabel(text, &dialog);
        l->setObjectName(QLatin1String(objectName));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    layout->addWidget(label(QStringLiteral("Developer Support"), "dsTitle"));
    QLabel* sub = label(QStringLiteral("ORVANE — A Product of Kestrova"), "dsSub");
    sub->setWordWrap(true);
    layout->addWidget(sub);

    auto* card = new QFrame(&dialog);
    card->setObjectName(QStringLiteral("dsCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 16, 18, 16);
    cardLayout->setSpacing(10);
    const QString email = supportValue("email", QStringLiteral("support@kestrova.com"));
    const QString phone1 = supportValue("phone1", QStringLiteral("see kestrova.com"));
    const QString phone2 = supportValue("phone2", QStringLiteral("see kestrova.com"));
    // Each pair is a caption and its body, shown in this order; a new section needs only another
    // entry. Of these, the developer's name and the contact lines come from the settings, and the
    // others are fixed texts.
    const QList<QPair<QString, QString>> sections{
        {QStringLiteral("DEVELOPED BY"), supportValue("developer", QStringLiteral("Kestrova"))},
        {QStringLiteral("TECHNICAL SUPPORT"), QStringLiteral("ORVANE Support Team")},
        {QStringLiteral("CONTACT SUPPORT"), QStringLiteral("\U0001F4E7  %1\n\U0001F4DE  %2\n\U0001F4DE  %3").arg(email, phone1, phone2)},
        {QStringLiteral("APP VERSION"), QStringLiteral("v1.1.3")},
        {QStringLiteral("SUPPORT HOURS"), QStringLiteral("Saturday – Thursday\n9:00 AM – 6:00 PM")},
    };
    for (const auto& section : sections) {
        QLabel* caption = label(section.first, "dsSection");
        QLabel* body = label(section.second, "dsBody");
        body->setWordWrap(true);
        // Lets the user select and copy the address or a number.
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The label helper makes its labels children of the dialog; these two are moved into the
        // card. This is done before the dialog is shown, since setParent hides a widget that is
        // already visible.
        caption->setParent(card);
        body->setParent(card);
        cardLayout->addWidget(caption);
        cardLayout->addWidget(body);
    }
    layout->addWidget(card);
    QLabel* footer = label(QStringLiteral("ORVANE — A Product of Kestrova"), "dsFooter");
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    close->setObjectName(QStringLiteral("dsClose"));
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumHeight(40);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close);
    Dialogs::exec(&dialog);
}
