/*
 * Builds the page that manages employees and roles and keeps its data current. The constructor
 * assembles both tabs, calls reload() and then opens an empty form. reload() is the centre: it
 * reads roles first and employees second from RoleManager into the two caches, rebuilds the combos
 * and the list from them, and then decides which editors are enabled. m_loading marks that
 * stretch, so selection signals and nested reloads are ignored. showEvent() and the Employees tab
 * button ask for a reload when the last one failed or is too old. The RoleUi helpers at the top
 * give widgets the object names the style sheet matches.
 */
#include "pages/roles/rolemanagementwidget.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "pages/roles/rolemanagementwidget_look.h"
#include "ui/languagemanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace RoleUi {

// Compares whole ids, so a branch copy such as "br_2_admin" is not locked. moduleCountForRole()
// and updateRoleHint() report full module access for a locked role without looking at its stored
// permissions.
bool isLockedRole(const QString& id)
{
    return id == QLatin1String("owner") || id == QLatin1String("admin");
}

// The icons live in the user's own cache folder, never in the shared temporary folder where
// another account could leave a file of the same name for us to show. They are drawn afresh
// once per run, so a damaged or replaced file does not survive a start.
QString ensureIcon(const QString& name)
{
    // Remembers the paths written by this process. It is static, so it outlives the widgets and a
    // second page does not draw the icons again.
    static QSet<QString> drawn;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/ui-icons");
    const QString path = folder + QStringLiteral("/role_") + name + QStringLiteral(".png");
    // A file deleted while the program runs is drawn again at the next call, even though its path
    // is already in the set.
    if (!drawn.contains(path) || !QFileInfo::exists(path)) {
        QPixmap pixmap(48, 48);
        pixmap.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is saved; a pixmap must not be
            // read out while a painter is still active on it.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            // The name "check" gives the white tick for the blue checked box; any other name gives
            // the grey chevron.
            const bool check = name == QLatin1String("check");
            QPen pen(QColor(check ? QStringLiteral("#ffffff") : QStringLiteral("#64748b")), check ? 6 : 5);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.setPen(pen);
            const QPointF tick[] = {{11, 25}, {21, 35}, {38, 14}};
            const QPointF chevron[] = {{10, 18}, {24, 32}, {38, 18}};
            painter.drawPolyline(check ? tick : chevron, 3);
        }
        QDir().mkpath(folder);
        // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed
        // write leaves no half-written icon. The path is remembered after a successful commit
        // alone, which means a failure is tried again at the next call. The path is returned
        // either way.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && pixmap.save(&file, "PNG") && file.commit())
            drawn.insert(path);
    }
    // The path ends up inside url(...) in the style sheet, where a backslash would be read as an
    // escape, so it needs forward slashes.
    return QDir::fromNativeSeparators(path);
}

// The rules select by object name, so a widget gets its look from the name given by makeLabel(),
// makeCard() or makeButton(). Renaming a widget that has such a name also takes its styling away.
QString globalCss()
{
    static const char* const kRules =
        "QFrame#card { background:#ffffff; border:1px solid #e2e8f0; border-radius:14px; }"
        "QLabel { background:transparent; color:#334155; }"
        "QLabel#h1 { font-size:21px; font-weight:800; color:#0f172a; }"
        "QLabel#h2 { font-size:15px; font-weight:800; color:#0f172a; }"
        "QLabel#muted { color:#64748b; font-size:12px; }"
        "QLabel#fieldLabel { color:#475569; font-size:11.5px; font-weight:700; }"
        "QLabel#info { background:#eff6ff; color:#1e40af; border:1px solid #dbeafe; border-radius:10px; padding:9px 12px; font-size:12px; }"
        "QLabel#lock { background:#fef3c7; color:#92400e; border:1px solid #fde68a; border-radius:10px; padding:9px 12px; font-size:12px; font-weight:600; }"
        "QLabel#pill { background:#eef2ff; color:#4338ca; border-radius:10px; padding:2px 10px; font-size:11px; font-weight:700; }"
        "QLabel#formError { background:#fef2f2; color:#b91c1c; border:1px solid #fecaca; border-radius:8px; padding:7px 10px; font-size:12px; font-weight:600; }"
        "QLineEdit, QComboBox { min-height:34px; padding:2px 11px; border:1px solid #d5dbe3; border-radius:9px;  background:#f9fafb; color:#111827; font-size:13px; selection-background-color:#bfdbfe; }"
        "QLineEdit:hover, QComboBox:hover { border-color:#b6c0cd; }"
        "QLineEdit:focus, QComboBox:focus { border:1.5px solid #2563eb; background:#ffffff; }"
        "QLineEdit:read-only { background:#f1f5f9; color:#64748b; }"
        "QComboBox::drop-down { border:none; width:28px; }"
        "QComboBox::down-arrow { image:url(%1); width:12px; height:12px; }"
        "QComboBox QAbstractItemView { background:#ffffff; border:1px solid #e2e8f0; color:#0f172a; outline:0;  selection-background-color:#eff6ff; selection-color:#1d4ed8; padding:4px; }"
        "QPushButton { font-size:13px; font-weight:700; border-radius:9px; padding:0 16px; min-height:36px; }"
        "QPushButton#primary { background:#2563eb; color:#ffffff; border:1px solid #2563eb; }"
        "QPushButton#primary:hover { background:#1d4ed8; border-color:#1d4ed8; }"
        "QPushButton#primary:disabled { background:#cbd5e1; border-color:#cbd5e1; color:#f8fafc; }"
        "QPushButton#secondary { background:#ffffff; color:#1d4ed8; border:1px solid #bfdbfe; }"
        "QPushButton#secondary:hover { background:#eff6ff; }"
        "QPushButton#secondary:disabled { background:#f1f5f9; color:#94a3b8; border-color:#e2e8f0; }"
        "QPushButton#danger { background:#ffffff; color:#dc2626; border:1px solid #fecaca; }"
        "QPushButton#danger:hover { background:#fef2f2; }"
        "QPushButton#danger:disabled { background:#f1f5f9; color:#94a3b8; border-color:#e2e8f0; }"
        "QPushButton#chip { background:#f1f5f9; color:#334155; border:1px solid #e2e8f0; border-radius:15px; min-height:28px; padding:0 12px; font-size:12px; }"
        "QPushButton#chip:hover { background:#e2e8f0; }"
        "QPushButton#chip:disabled { color:#cbd5e1; }"
        "QPushButton#tab { background:transparent; color:#475569; border:none; border-bottom:3px solid transparent;  border-radius:0; padding:0 18px; min-height:40px; font-size:13.5px; }"
        "QPushButton#tab:hover { color:#0f172a; }"
        "QPushButton#tab:checked { color:#1d4ed8; border-bottom:3px solid #2563eb; }"
        "QPushButton#colHead { background:transparent; border:none; border-radius:6px; min-height:26px; padding:0; font-size:11.5px; font-weight:800; }"
        "QPushButton#colHead:hover { background:#e2e8f0; }"
        "QFrame#permHead { background:#f1f5f9; border:none; border-radius:10px; }"
        "QFrame#permRowA { background:#ffffff; border:none; border-radius:10px; }"
        "QFrame#permRowB { background:#f8fafc; border:none; border-radius:10px; }"
        "QFrame#permRowA:hover, QFrame#permRowB:hover { background:#eff6ff; }"
        "QListWidget#empList { background:transparent; border:none; outline:0; }"
        "QListWidget#empList::item { border:1px solid #eef2f7; border-radius:12px; margin:3px 2px; background:#ffffff; }"
        "QListWidget#empList::item:hover { background:#f8fafc; border-color:#cbd5e1; }"
        "QListWidget#empList::item:selected { background:#eff6ff; border:1.5px solid #2563eb; }"
        "QCheckBox { color:#334155; font-size:12.5px; spacing:9px; }"
        "QCheckBox::indicator { width:18px; height:18px; border-radius:5px; border:1.5px solid #cbd5e1; background:#ffffff; }"
        "QCheckBox::indicator:hover { border-color:#2563eb; }"
        "QCheckBox::indicator:checked { background:#2563eb; border-color:#2563eb; image:url(%2); }"
        "QCheckBox::indicator:disabled { background:#f1f5f9; border-color:#e2e8f0; }"
        "QCheckBox::indicator:checked:disabled { background:#93c5fd; border-color:#93c5fd; image:url(%2); }"
        ;
    // Both paths go into one arg() call, so a "%2" that happened to occur in the first path would
    // not be replaced by the second. %2 stands twice in the rules and both places are filled.
    return QString::fromUtf8(kRules).arg(ensureIcon(QStringLiteral("arrow")), ensureIcon(QStringLiteral("check")));
}

// With a null objectName the label stays unnamed and gets just the general QLabel rule. The label
// has no parent until the caller puts it into a layout.
QLabel* makeLabel(const QString& text, const char* objectName)
{
    auto* label = new QLabel(text);
    if (objectName)
        label->setObjectName(QLatin1String(objectName));
    return label;
}

QFrame* makeCard()
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    return card;
}

// `kind` becomes the object name and so picks the look, for example "primary" or "danger". A
// caller that sets another object name afterwards loses that look.
QPushButton* makeButton(const QString& text, const char* kind)
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(kind));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The returned box takes over the field through its layout. Hiding the box hides caption and field
// together, which is how fillFormBranches() removes the branch row.
QWidget* labeled(const QString& label, QWidget* field)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(makeLabel(label, "fieldLabel"));
    layout->addWidget(field);
    return box;
}

} // namespace RoleUi

using namespace RoleUi;

namespace {

// The order here is the order in which reload() lists these roles in both combos.
const char* const kBuiltinRoles[] = {"owner",      "admin",      "sales_manager", "purchase_manager", "accountant",
                                     "hr_manager", "technician", "viewer",        "employee"};

// Returns the index in the table, 0 for "owner" up to 8 for "employee". Ids outside the table
// share 100, so they sort after the built-in ones and among themselves by name; the table must
// stay shorter than 100 entries for that to hold.
int builtinPosition(const QString& id)
{
    for (int i = 0; i < int(std::size(kBuiltinRoles)); ++i) {
        if (id == QLatin1String(kBuiltinRoles[i]))
            return i;
    }
    return 100;
}

// The toast is styled directly because its colours change with the outcome; the page's style sheet
// has no rule for the name "toast".
const QString kToastOk = QStringLiteral(
    "background:#ecfdf5; color:#047857; border:1px solid #a7f3d0; border-radius:10px; padding:9px 12px; "
    "font-size:12.5px; font-weight:700;");
const QString kToastFail = QStringLiteral(
    "background:#fef2f2; color:#b91c1c; border:1px solid #fecaca; border-radius:10px; padding:9px 12px; "
    "font-size:12.5px; font-weight:700;");

} // namespace

// Both tabs must be built before reload(), which uses m_role, m_roleSel, m_list and m_search
// without checking them for null. newEmployee() comes last because it fills the role list from the
// caches that reload() leaves behind.
RoleManagementWidget::RoleManagementWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("roleMgmt"));
    setStyleSheet(globalCss());

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(4, 4, 14, 14);
    root->setSpacing(10);

    root->addWidget(makeLabel(QStringLiteral("👥  Employees & Roles"), "h1"));
    QLabel* subtitle = makeLabel(
        QStringLiteral("Add your team, give each person a role, and decide exactly what every role is allowed to do."),
        "muted");
    subtitle->setWordWrap(true);
    root->addWidget(subtitle);
    // A shop that never used Google was told Google identified it; what matters here is how
    // each person signs in.
    QLabel* banner = makeLabel(QStringLiteral("ℹ  Every employee signs in with their own email or username and "
                                              "password."),
                               "info");
    banner->setWordWrap(true);
    root->addWidget(banner);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    m_tabEmployees = new QPushButton(QStringLiteral("👥  Employees"));
    // The doubled ampersand shows as a single one; a lone "&" in a button text would mark a
    // shortcut key.
    m_tabRoles = new QPushButton(QStringLiteral("🛡  Roles && Permissions"));
    for (QPushButton* tab : {m_tabEmployees, m_tabRoles}) {
        tab->setObjectName(QStringLiteral("tab"));
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tabs->addWidget(tab);
    }
    tabs->addStretch(1);
    m_tabEmployees->setChecked(true);
    root->addLayout(tabs);

    auto* separator = new QFrame;
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background:#e2e8f0; border:none;"));
    root->addWidget(separator);

    m_toast = new QLabel;
    m_toast->setObjectName(QStringLiteral("toast"));
    m_toast->setWordWrap(true);
    // The toast can carry error text from RoleManager, and plain text keeps any markup in it from
    // being rendered.
    m_toast->setTextFormat(Qt::PlainText);
    m_toast->hide();
    root->addWidget(m_toast);
    m_toastTimer = new QTimer(this);
    m_toastTimer->setSingleShot(true);
    connect(m_toastTimer, &QTimer::timeout, m_toast, &QWidget::hide);

    m_stack = new QStackedWidget;
    m_stack->addWidget(buildEmployeesTab());
    m_stack->addWidget(buildRolesTab());
    root->addWidget(m_stack, 1);

    // The stack takes the size of the visible tab only.
    const auto fitStack = [this](int index) {
        // A stacked widget asks for room for its largest page. Pages with the Ignored policy drop
        // out of that size, so a short tab is not stretched to the height of the long one.
        for (int i = 0; i < m_stack->count(); ++i) {
            const QSizePolicy::Policy policy = i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            m_stack->widget(i)->setSizePolicy(policy, policy);
        }
        m_stack->updateGeometry();
        updateGeometry();
    };
    // Index 0 became current when the first page was added, before the signal was connected, so
    // the first fit has to be made by hand.
    fitStack(0);
    connect(m_stack, &QStackedWidget::currentChanged, this, fitStack);

    // The two buttons are checkable and not grouped. A click on the tab already open would uncheck
    // it, so the handler sets both states itself.
    connect(m_tabEmployees, &QPushButton::clicked, this, [this] {
        m_tabEmployees->setChecked(true);
        m_tabRoles->setChecked(false);
        m_stack->setCurrentIndex(0);
        applyFreshnessRule();
    });
    connect(m_tabRoles, &QPushButton::clicked, this, [this] {
        m_tabRoles->setChecked(true);
        m_tabEmployees->setChecked(false);
        m_stack->setCurrentIndex(1);
    });

    reload();
    newEmployee();
}

RoleManagementWidget::~RoleManagementWidget() = default;

// An empty function brings the system clock back. The load made by the constructor has already
// been stamped from the system clock; a clock set behind that stamp gives a negative age, which
// counts as fresh.
void RoleManagementWidget::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 RoleManagementWidget::nowMs() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void RoleManagementWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyFreshnessRule();
}

// Data loaded at 100000 is still fresh at 115000 and stale at 115001. The reload is put off to the
// event loop so that the page can finish showing first, and it is dropped if the widget is
// destroyed before then.
void RoleManagementWidget::applyFreshnessRule()
{
    const bool fresh = m_lastLoadOk && nowMs() - m_lastLoadMs <= 15000;
    if (!fresh)
        QTimer::singleShot(0, this, &RoleManagementWidget::reload);
}

// The request travels in a member because reload() is a slot without arguments. If a reload is
// already running, the flag stays set and the next one honours it.
void RoleManagementWidget::refreshEmployees()
{
    m_forceRefresh = true;
    reload();
}

// Takes back exactly one override cursor. Override cursors stack in Qt, so this must run once for
// each setOverrideCursor() in reload() and nowhere else.
void RoleManagementWidget::finishReloadUi()
{
    QApplication::restoreOverrideCursor();
    if (m_refreshBtn) {
        m_refreshBtn->setEnabled(true);
        m_refreshBtn->setText(LanguageManager::currentText(QStringLiteral("⟳  Refresh")));
    }
}

void RoleManagementWidget::showToast(const QString& text, bool ok)
{
    m_toast->setStyleSheet(ok ? kToastOk : kToastFail);
    m_toast->setText(text);
    m_toast->show();
    // Starting a running timer restarts it, so a second message gets its full five seconds instead
    // of the rest of the first one's.
    m_toastTimer->start(5000);
}

// Counts over the list of the last reload by the stored role_id, not by displayRoleId(): an
// employee stored as "viewer" counts for "viewer" even when the card shows the branch copy.
int RoleManagementWidget::employeesWithRole(const QString& roleId) const
{
    return int(std::count_if(m_employeesCache.cbegin(), m_employeesCache.cend(), [&roleId](const QVariantMap& e) {
        return e.value(QStringLiteral("role_id")).toString() == roleId;
    }));
}

// With several branches an employee stored with a plain role shows that role's branch copy.
QString RoleManagementWidget::displayRoleId(const QVariantMap& employee, int branchId) const
{
    const QString stored = employee.value(QStringLiteral("role_id")).toString();
    if (BranchContext::instance().isSingleBranchMode() || stored.startsWith(QLatin1String("br_"))
        || stored == QLatin1String("owner") || stored == QLatin1String("admin"))
        return stored;
    // In branch 2 a stored "viewer" becomes "br_2_viewer" if the loaded roles contain that id, and
    // stays "viewer" otherwise. m_rolesCache must therefore be filled before this is called, which
    // is why reload() reads roles before employees.
    const QString copy = QStringLiteral("br_%1_%2").arg(branchId).arg(stored);
    return m_rolesCache.contains(copy) ? copy : stored;
}

namespace {

// When the value is not in the list, the combo keeps the entry it has, which after a refill is the
// first one.
void selectData(QComboBox* combo, const QString& data)
{
    const int index = combo->findData(data);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

} // namespace

void RoleManagementWidget::reload()
{
    if (m_loading)
        return;
    // The flag is taken and cleared at once so that a single press of Refresh forces a single
    // load.
    const bool forced = m_forceRefresh;
    m_forceRefresh = false;

    if (m_refreshBtn) {
        m_refreshBtn->setEnabled(false);
        m_refreshBtn->setText(QStringLiteral("Loading…"));
    }
    if (m_emptyLabel) {
        m_emptyLabel->setText(QStringLiteral("Loading team members…"));
        m_emptyLabel->show();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The calls to RoleManager below hold up the interface thread, so the busy texts and the
    // cursor need a chance to be painted first. User input is left out so that no click is handled
    // in the middle of a reload.
    if (isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Ties the button and the cursor to the end of the method, whichever way it is left.
    const auto busyEnds = qScopeGuard([this] { finishReloadUi(); });

    // The combos and the list are emptied below, so the current choices are noted first and put
    // back once the new entries are in.
    const QString rememberedRole = m_roleSel ? m_roleSel->currentData().toString() : QString();
    const QString rememberedFormRole = m_role ? m_role->currentData().toString() : QString();
    const QString rememberedUid = m_selectedUid;

    // From here until it is cleared, employeeSelected() ignores the signals of the list being
    // rebuilt and another reload() returns at once.
    m_loading = true;
    m_rolesCache.clear();
    m_roleOrder.clear();

    const BranchContext& ctx = BranchContext::instance();
    // Zero stands for the view over several branches. It is passed on to RoleManager and, further
    // down, also turns editing off.
    const int branchId = ctx.isAllBranches() ? 0 : ctx.branchId();
    RoleManager& rm = RoleManager::instance();

    QList<QVariantMap> roles = rm.roles(true, branchId);
    std::sort(roles.begin(), roles.end(), [](const QVariantMap& a, const QVariantMap& b) {
        const int pa = builtinPosition(a.value(QStringLiteral("id")).toString());
        const int pb = builtinPosition(b.value(QStringLiteral("id")).toString());
        if (pa != pb)
            return pa < pb;
        return a.value(QStringLiteral("name")).toString().toLower() < b.value(QStringLiteral("name")).toString().toLower();
    });
    m_role->clear();
    m_roleSel->clear();
    for (const QVariantMap& role : std::as_const(roles)) {
        const QString id = role.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        QVariantMap copy = role;
        // A role without a name is shown by its id, so neither combo has a blank entry and the
        // cached copy carries the same text.
        if (copy.value(QStringLiteral("name")).toString().isEmpty())
            copy.insert(QStringLiteral("name"), id);
        // The cache entry goes in before addItem(). The first item added to an empty combo becomes
        // current, and its signal makes updateRoleHint() look up this role's permissions.
        m_rolesCache.insert(id, copy);
        // The map is sorted by id, so the order shown to the user has to be kept apart;
        // fillFormRoles() reads it.
        m_roleOrder << id;
        const QString name = copy.value(QStringLiteral("name")).toString();
        m_role->addItem(name, id);
        m_roleSel->addItem(name, id);
    }
    selectData(m_roleSel, rememberedRole);
    selectData(m_role, rememberedFormRole);
    // With no employee open, the form is waiting for a new one, so its branch is set to the
    // header's and its chosen role is kept. On first use, branch 2 gives "br_2_employee" and a
    // single-branch setup "employee". An open employee's form is refilled by employeeSelected() at
    // the end instead.
    if (rememberedUid.isEmpty()) {
        fillFormBranches(branchId > 0 ? branchId : ctx.branchId());
        fillFormRoles(formBranchId(), rememberedFormRole.isEmpty()
                                          ? (ctx.isSingleBranchMode() ? QStringLiteral("employee")
                                                                      : QStringLiteral("br_%1_employee").arg(formBranchId()))
                                          : rememberedFormRole);
    }

    m_employeesCache = rm.employees(true, forced, branchId);
    std::sort(m_employeesCache.begin(), m_employeesCache.end(), [](const QVariantMap& a, const QVariantMap& b) {
        return a.value(QStringLiteral("name")).toString().toLower() < b.value(QStringLiteral("name")).toString().toLower();
    });

    m_list->clear();
    for (const QVariantMap& employee : std::as_const(m_employeesCache)) {
        const QString roleId = displayRoleId(employee, branchId);
        const QString roleName = m_rolesCache.contains(roleId)
                                     ? m_rolesCache.value(roleId).value(QStringLiteral("name")).toString()
                                     : roleId;
        // A record without a status counts as active. One that has a status must spell "active",
        // in any case, to be shown so.
        const QString status = employee.contains(QStringLiteral("status"))
                                   ? employee.value(QStringLiteral("status")).toString()
                                   : QStringLiteral("active");
        const bool active = status.compare(QLatin1String("active"), Qt::CaseInsensitive) == 0;
        QString name = employee.value(QStringLiteral("name")).toString();
        const QString username = employee.value(QStringLiteral("username")).toString();
        const QString email = employee.value(QStringLiteral("email")).toString();
        // The server names the signed-in owner's member record after the e-mail's local part
        // ("rahim.store"); the owner gave their own name at setup.
        const AuthManager& auth = AuthManager::instance();
        // The replacement changes the card and its search text alone. The cached record, the sort
        // order above and the form keep the stored name, and a name that differs from the e-mail's
        // local part is left as it is.
        if (!auth.displayName().isEmpty() && !email.isEmpty()
            && email.compare(auth.email(), Qt::CaseInsensitive) == 0
            && (name.isEmpty() || name == email.section(QLatin1Char('@'), 0, 0)))
            name = auth.displayName();
        auto* item = new QListWidgetItem(m_list);
        // A widget set on an item does not give the item its height, so 66 pixels are reserved
        // here.
        item->setSizeHint(QSize(0, 66));
        item->setData(Qt::UserRole, employee.value(QStringLiteral("uid")).toString());
        // filterEmployees() searches this lower-case text, so a match can also come from the role
        // name. The uid under Qt::UserRole links the item back to its cached record.
        item->setData(Qt::UserRole + 1, QStringList{name, username, email, roleName}.join(QLatin1Char(' ')).toLower());
        m_list->setItemWidget(item, employeeCard(name, username, email, roleId, roleName, active));
    }
    // The pill shows the size of the whole loaded list and does not follow the search.
    m_countPill->setText(QString::number(m_employeesCache.size()));
    // The rebuilt items start out visible, so a search still in the box must be applied again.
    // This also replaces the "Loading…" text.
    filterEmployees(m_search->text());

    m_lastLoadMs = nowMs();
    // An empty list counts as not loaded even without an error, so the next time the page is shown
    // it is read again. After a forced load that is empty and has no error, no toast appears.
    m_lastLoadOk = !m_employeesCache.isEmpty() && rm.lastEmployeesError().isEmpty();
    if (forced && m_toast) {
        if (m_lastLoadOk)
            showToast(QStringLiteral("✅  Team list refreshed (%1).").arg(m_employeesCache.size()), true);
        else if (!rm.lastEmployeesError().isEmpty())
            showToast(QStringLiteral("⚠  ") + rm.lastEmployeesError(), false);
    }
    // Must be cleared before the selection is restored below, because employeeSelected() does
    // nothing while it is set.
    m_loading = false;

    // Editing needs one definite branch and the right to manage it. In the view over several
    // branches branchId is 0, so the editors are switched off whatever rights the user has.
    const bool write = branchId >= 1 && rm.canManageBranch(branchId);
    const QList<QWidget*> editors{m_newEmployee, m_saveEmployee, m_name,       m_username,      m_role,      m_status,
                                  m_email,       m_password,     m_btnNewRole, m_btnDeleteRole, m_saveRoleTop,
                                  m_formBranch};
    for (QWidget* editor : editors)
        editor->setEnabled(write);
    for (const auto& row : std::as_const(m_matrix)) {
        for (QCheckBox* box : row)
            box->setEnabled(write);
    }
    for (QCheckBox* box : std::as_const(m_special))
        box->setEnabled(write);
    for (QPushButton* button : std::as_const(m_presetButtons))
        button->setEnabled(write);
    for (QPushButton* button : std::as_const(m_columnButtons))
        button->setEnabled(write);

    if (!rememberedUid.isEmpty()) {
        selectEmployeeByUid(rememberedUid);
        employeeSelected();
    }
    // fillFormRoles() blocks the combo's signals, so the hint does not follow by itself and is
    // refreshed here.
    updateRoleHint();
    loadRole();
}
