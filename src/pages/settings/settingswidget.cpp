#include "pages/settings/settingswidget.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "pages/branches/branchselector.h"
#include "pages/branches/branchstyle.h"
#include "pages/roles/rolemanagementwidget.h"
#include "pages/settings/settingslayoutkit.h"
#include "restaurant/restaurantsettingspanel.h"
#include "ui/guidecoach.h"
#include "ui/uistyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace SettingsKit;

namespace {

const QString kPharmacyPanelName = QStringLiteral("Pharmacy Settings");
const QString kRestaurantPanelName = QStringLiteral("Restaurant");
const QString kMultiBranchPanelName = QStringLiteral("Multi-Branch");

// The signs the page's first show puts up: its panel buttons' and the shop panel's cards'
// (the cards' signs are drawn at SettingsKit::kCardSignSize).
const char* const kPanelSigns[] = {"🏪", "💳", "👥", "🏬", "🔄", "🔐", "📱", "☁️", "💊", "🍽"};
const char* const kShopCardSigns[] = {"🏪", "📞", "🧾", "🏷", "💵"};
constexpr int kPanelSignSize = 13;
constexpr int kPanelSignRoom = 8;

} // namespace

SettingsWidget::SettingsWidget(QWidget* parent)
    : QWidget(parent)
{
    BranchContext& branches = BranchContext::instance();
    connect(&branches, &BranchContext::branchChanged, this, &SettingsWidget::onStoredSettingsChanged);
    connect(&branches, &BranchContext::branchSettingsReloaded, this, &SettingsWidget::onStoredSettingsChanged);
    connect(&branches, &BranchContext::branchesListChanged, this, &SettingsWidget::updateBranchNav);
    // The signs of the panel buttons and of the shop panel's cards are drawn on a worker
    // while the page waits for its first show, which then only puts them up.
    QList<SettingsKit::Sign> signs;
    for (const char* glyph : kPanelSigns)
        signs.push_back({QString::fromUtf8(glyph), font(), kPanelSignSize, kPanelSignRoom});
    const QFont cardFont = QApplication::font("QLabel");
    for (const char* glyph : kShopCardSigns)
        signs.push_back({QString::fromUtf8(glyph), cardFont, kCardSignSize, 0});
    SettingsKit::prepareSigns(signs);
}

SettingsWidget::~SettingsWidget() = default;

void SettingsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    ensureBuilt();
}

void SettingsWidget::ensureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    // The page's sheet before its widgets, so each is styled once as it is made.
    applyStyles();
    // Building the page waits for the cloud (the team list): a branch settings refresh that
    // arrives meanwhile must not load values into a page that has half its fields.
    setupUI();
    SettingsKit::compactFields(this);
    // Built while the page is being shown: Qt has shown the children it had already, so
    // the new ones are shown here, before the values and the navigation rules are applied.
    if (isVisible()) {
        const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            if (!(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                child->show();
        }
    }
    watchForEdits();
    m_ready = true;
    onLoad();
}

void SettingsWidget::applyStyles()
{
    UiStyle::applyPageStyle(this);
    // The navigation's own rules sit with the page's: set on its scroll area once that is
    // made, they would style the area's parts a second time.
    setStyleSheet(styleSheet()
                  + QStringLiteral(
                      "QScrollArea#settingsNav { background:#ffffff; border-radius:12px; border:1px solid #e2e8f0; } "
                      "QScrollArea#settingsNav QScrollBar:vertical { width:8px; background:transparent; margin:0; } "
                      "QScrollArea#settingsNav QScrollBar::handle:vertical { background:#cbd5e1; border-radius:4px; "
                      "min-height:24px; } "
                      "QScrollArea#settingsNav QScrollBar::add-line:vertical, "
                      "QScrollArea#settingsNav QScrollBar::sub-line:vertical { height:0; }"));
}

void SettingsWidget::setupUI()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(10);

    // Made on the page itself, so each is styled once as it is made.
    auto* title = new QLabel(QStringLiteral("Settings"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    outer->addWidget(title);

    // Shown while the controls keep unsaved edits although the stored values changed
    // underneath them (another branch chosen, or sync brought new values).
    m_staleBar = new QFrame(this);
    m_staleBar->setObjectName(QStringLiteral("settingsStaleBar"));
    m_staleBar->setStyleSheet(QStringLiteral(
        "QFrame#settingsStaleBar { background:#fff7ed; border:1px solid #fdba74; border-radius:8px; }"));
    auto* staleLay = new QHBoxLayout(m_staleBar);
    staleLay->setContentsMargins(12, 6, 12, 6);
    m_staleText = new QLabel(m_staleBar);
    m_staleText->setTextFormat(Qt::PlainText);
    m_staleText->setWordWrap(true);
    m_staleText->setStyleSheet(QStringLiteral("color:#9a3412; font-size:12px; background:transparent; border:none;"));
    staleLay->addWidget(m_staleText, 1);
    QPushButton* reload = makeBtn(QStringLiteral("Reload"), QStringLiteral("#ea580c"), true, 90, 10);
    reload->setObjectName(QStringLiteral("settingsReload"));
    connect(reload, &QPushButton::clicked, this, &SettingsWidget::onLoad);
    staleLay->addWidget(reload);
    m_staleBar->hide();
    outer->addWidget(m_staleBar);

    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    outer->addLayout(body, 1);

    auto* navScroll = new QScrollArea(this);
    navScroll->setObjectName(QStringLiteral("settingsNav"));
    navScroll->setFixedWidth(228);
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* navHost = new QWidget;
    // The panels' buttons are styled here, once, rather than a sheet on each.
    navHost->setStyleSheet(QStringLiteral(
        "* { background:transparent; } "
        "QPushButton { text-align:left; font-size:13px; font-weight:600; color:#475569; border:none; "
        "border-left:3px solid transparent; border-radius:8px; background:transparent; padding-left:10px; } "
        "QPushButton:hover { background:#f1f5f9; color:#0f172a; } "
        "QPushButton:checked { background:#eff6ff; color:#1d4ed8; border-left:3px solid #2563eb; }"));
    navLay = new QVBoxLayout(navHost);
    navLay->setContentsMargins(10, 12, 10, 12);
    navLay->setSpacing(6);
    navScroll->setWidget(navHost);
    body->addWidget(navScroll);

    pageStack = new QStackedWidget(this);
    // Each panel's scroll area (see wrapTab), styled once for the stack.
    pageStack->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; border:none; } "
                                            "QWidget#settingsPage { background:transparent; }"));
    body->addWidget(pageStack, 1);

    navGroup = new QButtonGroup(this);
    navGroup->setExclusive(true);

    // The first panel is made in its place: a panel made apart and then put into the page
    // has every one of its controls styled once more for each move.
    auto* shopHost = new QWidget;
    auto* shopLay = new QVBoxLayout(shopHost);
    shopLay->setContentsMargins(0, 0, 0, 0);
    addPage(QStringLiteral("🏪"), QStringLiteral("Shop & Invoice"), shopHost);
    shopLay->addWidget(buildShopInvoicePanel(shopHost));
    // Built when first opened; until then "Save Settings" has no switch or chooser of it to
    // store (only those the user changed are written).
    addLazyPage(QStringLiteral("💳"), QStringLiteral("Payment"), [this] {
        QWidget* panel = buildPaymentPanel();
        loadPaymentMappings();
        watchPaymentEdits();
        return panel;
    });
    // Opening the panel shows today's accounts, balances and stored mappings, unless the
    // user has changed a mapping not yet saved: that change stays on screen.
    if (QAbstractButton* paymentBtn = navGroup->button(pageStack->count() - 1))
        connect(paymentBtn, &QAbstractButton::clicked, this, [this] {
            if (m_paySwitchTouched.isEmpty() && m_payAccountTouched.isEmpty())
                loadPaymentMappings();
        });
    const RoleManager& roles = RoleManager::instance();
    if (roles.hasPermission(QStringLiteral("users.manage")) || roles.hasPermission(QStringLiteral("roles.manage"))) {
        // The employees and roles editor is most of the page's weight: it is built when its
        // panel is first opened.
        auto* rolesHost = new QWidget;
        rolesHost->setObjectName(QStringLiteral("settingsRolesHost"));
        auto* rolesLay = new QVBoxLayout(rolesHost);
        rolesLay->setContentsMargins(0, 0, 0, 0);
        addPage(QStringLiteral("👥"), QStringLiteral("Employees & Roles"), rolesHost);
        if (QAbstractButton* rolesBtn = navGroup->button(pageStack->count() - 1))
            connect(rolesBtn, &QAbstractButton::clicked, rolesHost, [this, rolesHost] {
                if (rolesHost->findChild<RoleManagementWidget*>())
                    return;
                auto* editor = new RoleManagementWidget(rolesHost);
                SettingsKit::compactFields(editor);
                rolesHost->layout()->addWidget(editor);
                editor->show();
            });
    }
    QVBoxLayout* branchRoot = nullptr;
    QWidget* branchPanel = makePanel(&branchRoot, 0);
    addPage(QStringLiteral("🏬"), kMultiBranchPanelName, branchPanel);
    buildBranchPanel(branchPanel);
    // The branch manager reads the cloud: it is built when the panel is first opened.
    if (QAbstractButton* branchBtn = navGroup->button(pageStack->count() - 1))
        connect(branchBtn, &QAbstractButton::clicked, branchPanel, [this, branchPanel] { loadBranchManager(branchPanel); });
    // Panels that keep their own buttons and save nothing through "Save Settings" are built
    // when first opened: the page's first show pays only for what it shows.
    addLazyPage(QStringLiteral("🔄"), QStringLiteral("Updates"), [this] { return buildUpdatesPanel(); });
    addLazyPage(QStringLiteral("🔐"), QStringLiteral("Account"), [this] {
        QWidget* panel = buildAccountPanel();
        refreshAccountInfo();
        return panel;
    });
    addLazyPage(QStringLiteral("📱"), QStringLiteral("SMS"), [this] { return buildSmsPanel(); });
    addLazyPage(QStringLiteral("☁️"), QStringLiteral("Sync"), [this] {
        QWidget* panel = buildSyncPanel();
        onRefreshConflicts();
        return panel;
    });
    // Offered to a pharmacy only; until it is first opened "Save Settings" neither checks nor
    // writes its record, which the user cannot have changed.
    addLazyPage(QStringLiteral("💊"), kPharmacyPanelName, [this] {
        QWidget* panel = buildPharmacyPanel();
        loadPharmacyFields();
        watchPharmacyEdits();
        return panel;
    });
    // Offered to a restaurant only, and saved by "Save Settings" only once it has been built:
    // until then the user cannot have changed it.
    addLazyPage(QStringLiteral("🍽"), kRestaurantPanelName, [this] {
        m_restaurantPanel = new Restaurant::RestaurantSettingsPanel;
        m_restaurantPanel->reload();
        return m_restaurantPanel;
    });
    navLay->addStretch();

    auto* br = new QHBoxLayout;
    br->addStretch();
    btnSaveSettings = makeBtn(QStringLiteral("Save Settings"), QStringLiteral("#16a34a"), false, 170, 14);
    btnSaveSettings->setFixedHeight(38);
    connect(btnSaveSettings, &QPushButton::clicked, this, &SettingsWidget::onSave);
    br->addWidget(btnSaveSettings);
    outer->addLayout(br);
}

// Filled once the panel is in its place in the page, so its placeholder is styled once.
void SettingsWidget::buildBranchPanel(QWidget* panel)
{
    auto* placeholder = new QLabel(QStringLiteral("Branch management will appear here."), panel);
    placeholder->setObjectName(QStringLiteral("branchPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet(QStringLiteral("color:#64748b; font-size:13px;"));
    panel->layout()->addWidget(placeholder);
}

// Without a business the branch manager has told the user why; the placeholder stays, so
// the next click tries again.
void SettingsWidget::loadBranchManager(QWidget* panel)
{
    if (!panel || panel->property("branchManagerLoaded").toBool())
        return;
    QWidget* manager = BranchSelector::createBranchManagerWidget(panel);
    if (!manager)
        return;
    panel->setProperty("branchManagerLoaded", true);
    if (auto* placeholder = panel->findChild<QLabel*>(QStringLiteral("branchPlaceholder"),
                                                      Qt::FindDirectChildrenOnly)) {
        panel->layout()->removeWidget(placeholder);
        placeholder->hide();
        placeholder->deleteLater();
    }
    panel->layout()->addWidget(manager);
    manager->show();
}

void SettingsWidget::addPage(const QString& icon, const QString& name, QWidget* page)
{
    QString label = name;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* btn = new QPushButton(label);
    // With the room before the caption the spaces gave.
    const QPixmap sign = signPicture(icon, font(), kPanelSignSize, kPanelSignRoom);
    btn->setIcon(QIcon(sign));
    btn->setIconSize(sign.deviceIndependentSize().toSize());
    btn->setCheckable(true);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedHeight(42);
    const int idx = pageStack->count();
    navGroup->addButton(btn, idx);
    if (name == kPharmacyPanelName) {
        m_pharmacyNavBtn = btn;
        btn->hide();
    } else if (name == kRestaurantPanelName) {
        m_restaurantNavBtn = btn;
        btn->hide();
    } else if (name == kMultiBranchPanelName) {
        m_branchNavBtn = btn;
    }
    // Found by its name, whatever language its caption is shown in.
    btn->setObjectName(QStringLiteral("settingsNav_") + name);
    navLay->addWidget(btn);
    pageStack->addWidget(wrapTab(page));
    connect(btn, &QPushButton::clicked, this, [this, idx] { pageStack->setCurrentIndex(idx); });
    if (idx == 0)
        btn->setChecked(true);
}

void SettingsWidget::addLazyPage(const QString& icon, const QString& name, const std::function<QWidget*()>& build)
{
    auto* host = new QWidget;
    auto* hostLay = new QVBoxLayout(host);
    hostLay->setContentsMargins(0, 0, 0, 0);
    addPage(icon, name, host);
    QAbstractButton* button = navGroup->button(pageStack->count() - 1);
    if (!button)
        return;
    connect(button, &QAbstractButton::clicked, host, [this, host, hostLay, build] {
        if (hostLay->count() > 0)
            return;
        QWidget* panel = build();
        SettingsKit::compactFields(panel);
        hostLay->addWidget(panel);
        if (host->isVisible())
            panel->show();
    });
}

QWidget* SettingsWidget::wrapTab(QWidget* inner)
{
    inner->setObjectName(QStringLiteral("settingsPage"));
    // The panel's own rule sits with the stack's: set on the built panel it would style
    // every one of its controls over again.
    // Made in the stack, so the panel is moved into the page once, not once into its
    // scroll area and again with it into the stack.
    auto* scroll = new QScrollArea(pageStack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    return scroll;
}

// Hiding the button of the panel on screen sends the page back to the first panel.
void SettingsWidget::hideNavButton(QPushButton* button, bool visible)
{
    if (!button || !navGroup || !pageStack)
        return;
    button->setVisible(visible);
    if (visible)
        return;
    if (pageStack->currentIndex() == navGroup->id(button)) {
        pageStack->setCurrentIndex(0);
        if (QAbstractButton* first = navGroup->button(0))
            first->setChecked(true);
    }
}

void SettingsWidget::applyNavVisibility()
{
    DatabaseManager& data = DatabaseManager::instance();
    const Pharmacy::BusinessMode mode =
        data.isOpen() ? Pharmacy::businessMode(data.database()) : Pharmacy::General;
    hideNavButton(m_pharmacyNavBtn, mode == Pharmacy::Pharmacy);
    hideNavButton(m_restaurantNavBtn, mode == Pharmacy::Restaurant);
    // A restaurant's panel shows its floors, tables and printing as stored now.
    if (mode == Pharmacy::Restaurant && m_restaurantPanel)
        m_restaurantPanel->reload();
    updateBranchNav();
}

void SettingsWidget::updateBranchNav()
{
    if (!navGroup || !pageStack)
        return;
    // A business of several branches shows its branches to everyone who opens Settings;
    // the owner and administrators always reach the branch manager, so that a one-branch
    // shop can add its second branch here.
    const bool showBranches = !BranchContext::instance().isSingleBranchMode() || BranchStyle::canManageBranches();
    hideNavButton(m_branchNavBtn, showBranches);
}

GuideCoach* SettingsWidget::shopInvoiceCoach() const
{
    return m_guideCoach.data();
}

void SettingsWidget::runShopInvoiceGuide()
{
    ensureBuilt();
    ensureShopPanelComplete();
    if (!pageStack || pageStack->count() == 0)
        return;
    pageStack->setCurrentIndex(0);
    if (navGroup) {
        if (QAbstractButton* first = navGroup->button(0))
            first->setChecked(true);
    }

    struct Step
    {
        QWidget* target;
        const char* title;
        const char* en;
        const char* bn;
    };
    const Step steps[] = {
        {editShop, "Business name", "Set the business name shown on invoices and customer-facing documents.",
         "ইনভয়েস ও গ্রাহকের নথিতে দেখানোর প্রতিষ্ঠানের নাম লিখুন।"},
        {editShopSub, "Business subtitle", "Add an optional tagline or secondary business line.",
         "ইচ্ছা হলে প্রতিষ্ঠানের স্লোগান বা দ্বিতীয় পরিচিতি যোগ করুন।"},
        {btnChooseLogo, "Business logo", "Choose a logo for invoices. The clear button removes the current logo.",
         "ইনভয়েসের জন্য লোগো নির্বাচন করুন। Clear বোতামে বর্তমান লোগো সরানো যায়।"},
        {btnClearLogo, "Clear business logo", "Remove the current logo if you no longer want it on invoices.",
         "ইনভয়েসে বর্তমান লোগো না চাইলে এটি সরিয়ে দিন।"},
        {editPhone, "Phone number", "Enter the business contact number printed on invoices.",
         "ইনভয়েসে দেখানোর প্রতিষ্ঠানের যোগাযোগ নম্বর লিখুন।"},
        {editEmail, "Email and website", "Set the business email; the website field is available nearby.",
         "প্রতিষ্ঠানের ইমেইল লিখুন; ওয়েবসাইটের ঘরটিও কাছেই রয়েছে।"},
        {editWebsite, "Website", "Add an optional business website address.",
         "ইচ্ছা হলে প্রতিষ্ঠানের ওয়েবসাইটের ঠিকানা যোগ করুন।"},
        {editAddress, "Business address", "Enter the address used on invoices and business documents.",
         "ইনভয়েস ও ব্যবসায়িক নথিতে ব্যবহারের ঠিকানা লিখুন।"},
        {editTaxInfo, "Tax information", "Enter the tax or registration details that should appear on invoices.",
         "ইনভয়েসে দেখানোর কর বা নিবন্ধন-সংক্রান্ত তথ্য লিখুন।"},
        {comboCurrency, "Currency", "Choose the currency used for prices and invoice totals.",
         "মূল্য ও ইনভয়েসের মোট হিসাবের জন্য মুদ্রা নির্বাচন করুন।"},
        {comboLanguage, "Application language",
         "This setting changes the application language, the guide's included.",
         "এই সেটিং অ্যাপের ভাষা বদলায়, গাইডের ভাষাও।"},
        {editInvoicePrefix, "Invoice prefix", "Set the prefix used when generating invoice numbers.",
         "ইনভয়েস নম্বর তৈরির সময় ব্যবহৃত প্রিফিক্স নির্ধারণ করুন।"},
        {comboInvoiceType, "Invoice format", "Choose the invoice layout that best fits your business.",
         "আপনার ব্যবসার উপযোগী ইনভয়েসের ধরন নির্বাচন করুন।"},
        {chkSerialTracking, "Serial and IMEI tracking",
         "Enable this when products need serial-number or IMEI tracking.",
         "পণ্যের serial number বা IMEI অনুসরণ করতে হলে এটি চালু করুন।"},
        {chkBatchExpiry, "Batch and expiry tracking", "Enable batch and expiry fields for purchase entries when needed.",
         "প্রয়োজন হলে ক্রয়ের সময় batch ও expiry-এর ঘর চালু করুন।"},
        {spinExpiryWarnDays, "Near-expiry warning", "Set how many days ahead the dashboard should warn about expiry.",
         "মেয়াদ শেষ হওয়ার কত দিন আগে Dashboard সতর্ক করবে তা নির্ধারণ করুন।"},
        {chkWarehouse, "Warehouse management",
         "Enable this to manage stock across warehouses. When disabled, warehouse controls stay hidden.",
         "একাধিক warehouse-এর স্টক পরিচালনায় এটি চালু করুন। বন্ধ থাকলে warehouse-এর নিয়ন্ত্রণগুলো লুকানো থাকবে।"},
        {chkBonus, "Bonus quantity", "Enable bonus quantities for purchase and sales in General Business mode.",
         "General Business mode-এ ক্রয় ও বিক্রয়ের Bonus Qty চালু করুন।"},
        {editInvoiceHeading, "Invoice heading", "Customize the heading printed at the top of the invoice.",
         "ইনভয়েসের উপরে ছাপা শিরোনাম নিজের মতো করে লিখুন।"},
        {editFooterText, "Invoice footer", "Add a short footer message, such as a return or thank-you note.",
         "রিটার্ন-সংক্রান্ত বা ধন্যবাদ বার্তার মতো ছোট ফুটার যোগ করুন।"},
        {chkCashDrawer, "Cash drawer", "Enable cash-drawer support if a compatible drawer is connected.",
         "সামঞ্জস্যপূর্ণ ক্যাশ ড্রয়ার যুক্ত থাকলে এই সুবিধা চালু করুন।"},
        {comboCashDrawerPrinter, "Cash-drawer printer", "Select the printer connected to the cash drawer, when enabled.",
         "ক্যাশ ড্রয়ার চালু থাকলে এর সঙ্গে যুক্ত প্রিন্টার নির্বাচন করুন।"},
        {comboLabelSize, "Job label size", "Choose the paper size used for job labels.",
         "জব লেবেলের জন্য ব্যবহৃত কাগজের মাপ নির্বাচন করুন।"},
        {btnSaveSettings, "Save settings", "Save Settings applies your changes. Review them before saving.",
         "Save Settings চাপলে পরিবর্তনগুলো কার্যকর হবে; সংরক্ষণের আগে যাচাই করুন।"},
    };
    QList<CoachStep> coachSteps;
    constexpr int kStepCount = int(sizeof(steps) / sizeof(steps[0]));
    for (int i = 0; i < kStepCount; ++i) {
        const Step& step = steps[i];
        const QString next = i + 1 == kStepCount ? QStringLiteral("Done") : QString();
        GuideCoach::add(coachSteps, this, step.target, QString::fromUtf8(step.title), GuideTour::t(step.en, step.bn),
                        true, next);
    }
    m_guideCoach = GuideCoach::start(window(), coachSteps);
    GuideCoach::waitFor(m_guideCoach);
}
