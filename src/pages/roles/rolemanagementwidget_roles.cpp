// The Roles & Permissions tab: branch and role selectors, the permission matrix (one row
// per module, one column per action) and the special permissions.

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "pages/roles/rolemanagementwidget.h"
#include "pages/roles/rolemanagementwidget_look.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace RoleUi;

namespace {

// Builds the permission editor and keeps three sets of check boxes in step with the selected role:
// the module matrix, the row-wide boxes and the special list. A branch change refills the
// selectors; picking a role runs loadRole, which copies the cached permissions into the boxes
// without firing their signals. After that, user ticks pass through cellToggled, which keeps
// "view" consistent with the other actions and refreshes the summary. Nothing is stored until
// saveRole turns the boxes back into a permission map. The tables below supply texts, colours and
// keys, and those keys must match the ones RoleManager uses.
struct RoleModuleInfo
{
    const char* key;
    const char* icon;
    const char* label;
    const char* hint;
};

// Looked up by key only, so the order here does not affect the order of the rows, which follows
// RoleManager::moduleNames(). The strings are read as UTF-8 because of the icons.
const RoleModuleInfo kModuleInfo[] = {
    {"dashboard", "📊", "Dashboard", "Home overview & summary cards"},
    {"customers", "👤", "Customers", "Customer list & ledger"},
    {"repair", "🔧", "Repair / Job Sheets", "Job sheets, devices, warranty & RMA"},
    {"hr", "👔", "HR & Payroll", "Employees, attendance & payroll"},
    {"inventory", "📦", "Items / Inventory", "Items, stock & adjustments"},
    {"sales", "🛒", "Sales & POS", "POS, invoices, quotations & returns"},
    {"purchase", "📥", "Purchase", "Purchase orders, bills & returns"},
    {"suppliers", "🚚", "Suppliers", "Supplier list & ledger"},
    {"accounts", "🧾", "Accounts", "Accounts, cash & bank"},
    {"expenses", "💸", "Expenses", "Expense entries"},
    {"fixed_assets", "🏢", "Fixed Assets", "Fixed asset register"},
    {"reports", "📈", "Reports", "All business reports"},
    {"backup", "💾", "Backup", "Backup & restore data"},
    {"settings", "⚙", "Settings", "Application settings"},
    {"manufacturing", "🏭", "Manufacturing", "Raw materials, recipes & production"},
    {"restaurant", "🍽", "Restaurant", "POS, tables, KOT & kitchen"},
};

// One matrix column. The same entry drives the header button and the check box in each row, so the
// two cannot get out of order.
struct ActionInfo
{
    // The part of a permission key after the dot: "create" in the "sales" row stands for
    // "sales.create".
    const char* key;
    const char* label;
    // Used both as a QColor and inside a style sheet, so it must be a form that both can parse,
    // such as #rrggbb.
    const char* color;
    const char* tip;
};

// Array order is column order. These strings go through QLatin1String, so they must stay plain
// ASCII, unlike the other two tables. The key "view" has its own handling in cellToggled,
// applyPreset and updateRoleSummary; renaming it here alone would break the link between opening a
// module and its other rights.
const ActionInfo kActions[] = {
    {"view", "View", "#2563eb", "Can open and see this module"},
    {"create", "Create", "#16a34a", "Can add new records"},
    {"edit", "Edit", "#d97706", "Can change existing records"},
    {"delete", "Delete", "#dc2626", "Can delete records"},
    {"print", "Print", "#7c3aed", "Can print documents"},
    {"export", "Export", "#0d9488", "Can export data (Excel / PDF)"},
};

// A permission outside the matrix, shown as one ordinary check box with the hint as its tooltip.
struct SpecialInfo
{
    // The complete permission key, dots included; it is never split into module and action.
    const char* key;
    const char* label;
    const char* hint;
};

// Position decides the place in the two-column grid, filled left to right and then down. Some keys
// begin with a matrix module name, such as "restaurant.order.edit", which is why saveRole looks
// for special keys before it splits anything.
const SpecialInfo kSpecial[] = {
    {"users.manage", "Manage employees", "Add, edit and disable employees"},
    {"roles.manage", "Manage roles & permissions", "Change what each role is allowed to do"},
    {"business.settings", "Edit business / shop settings", "Shop name, invoice and payment settings"},
    {"system.settings", "Edit system settings", "Sync, updates, backups and other system options"},
    {"salary.view", "See salary information", "View salaries and payroll amounts"},
    {"profit.view", "See profit & cost prices", "View profit, margins and purchase cost"},
    {"approved_documents.edit", "Edit approved documents", "Change invoices / bills that are already approved"},
    {"approved_documents.delete", "Delete approved documents", "Delete invoices / bills that are already approved"},
    {"restaurant.kitchen", "Restaurant kitchen display", "Accept / cook / ready / reject KOT items"},
    {"restaurant.tables.manage", "Manage floors & tables", "Add or edit restaurant floors and tables"},
    {"restaurant.settings", "Restaurant POS settings", "VAT, service charge, KOT and consume rules"},
    {"restaurant.order.create", "Create restaurant orders", "Place new dine-in / takeaway orders"},
    {"restaurant.order.edit", "Edit restaurant orders", "Add items or change open orders"},
    {"restaurant.order.delete", "Cancel restaurant orders", "Cancel orders (may need manager PIN later)"},
    {"restaurant.reports", "Restaurant reports", "View restaurant-specific reports"},
};

// Linear search that returns a pointer into the static table, valid for the whole run, or nullptr
// for a module without an entry. Callers must handle the null case.
const RoleModuleInfo* moduleInfo(const QString& key)
{
    for (const RoleModuleInfo& info : kModuleInfo) {
        if (key == QLatin1String(info.key))
            return &info;
    }
    return nullptr;
}

// A round, coloured check box that takes a press anywhere in its square.
class PermCheck : public QCheckBox
{
public:
    PermCheck(const QColor& color, QWidget* parent = nullptr)
        : QCheckBox(parent), m_color(color)
    {
        // The square is larger than the drawn box: 19 pixels plus a 4.5 pixel margin on both sides
        // makes 28. Changing one of these numbers means changing the box in paintEvent too.
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }
    ~PermCheck() override = default;

    QSize sizeHint() const override { return {28, 28}; }

protected:
    // The border colour depends on underMouse(), so entering and leaving both ask for a repaint;
    // otherwise the hover colour could appear late or linger.
    void enterEvent(QEnterEvent* event) override
    {
        QCheckBox::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QCheckBox::leaveEvent(event);
        update();
    }
    // Draws the whole control itself and never calls the base class, so style sheet rules for the
    // check box indicator have no effect here. Checked boxes are filled with the action's colour,
    // paler when disabled; unchecked ones show that colour only as a hover border while enabled.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(4.5, 4.5, 19, 19);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isEnabled() ? m_color : m_color.lighter(165));
            p.drawRoundedRect(box, 6, 6);
            QPen pen(Qt::white, 2.4);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            const QPointF tick[] = {{9.5, 14.5}, {12.8, 17.8}, {18.8, 10.3}};
            p.drawPolyline(tick, 3);
        } else {
            const bool hover = isEnabled() && underMouse();
            p.setPen(QPen(hover ? m_color : QColor(QStringLiteral("#cbd5e1")), 1.6));
            p.setBrush(QColor(isEnabled() ? QStringLiteral("#ffffff") : QStringLiteral("#f1f5f9")));
            p.drawRoundedRect(box, 6, 6);
        }
    }
    // QCheckBox normally accepts presses only on the area its style reports for the indicator and
    // label, which need not match the custom drawing, so the whole widget is accepted instead.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QColor m_color;
};

// Wraps a box in a cell 68 pixels wide, the same width as the header buttons and the "ALL" label.
// With equal side margins of 12 and zero spacing in header and rows, this keeps the ticks under
// their titles.
QWidget* roleCentred(QWidget* child)
{
    auto* cell = new QWidget;
    cell->setFixedWidth(68);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, Qt::AlignCenter);
    return cell;
}

} // namespace

// Creates the widgets once and stores the ones other methods need in members. Signals of the
// selectors and main buttons are connected near the end, when the matrix, the special boxes and
// the banner exist, because loadRole touches all of them.
QWidget* RoleManagementWidget::buildRolesTab()
{
    auto* tab = new QWidget;
    auto* root = new QVBoxLayout(tab);
    root->setContentsMargins(0, 8, 0, 0);
    root->setSpacing(12);

    QFrame* top = RoleUi::makeCard();
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(16, 14, 16, 14);
    topLayout->setSpacing(10);
    auto* firstRow = new QHBoxLayout;
    firstRow->setSpacing(10);
    m_branchSel = new QComboBox;
    m_branchSel->setMinimumWidth(170);
    m_branchBox = labeled(QStringLiteral("BRANCH"), m_branchSel);
    firstRow->addWidget(m_branchBox);
    m_roleSel = new QComboBox;
    m_roleSel->setMinimumWidth(240);
    firstRow->addWidget(labeled(QStringLiteral("SELECT ROLE"), m_roleSel));
    firstRow->addStretch(1);
    auto* buttonBox = new QVBoxLayout;
    buttonBox->addSpacing(18);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    m_btnNewRole = makeButton(QStringLiteral("+  New Role"), "secondary");
    m_btnDeleteRole = makeButton(QStringLiteral("🗑  Delete Role"), "danger");
    m_saveRoleTop = makeButton(QStringLiteral("💾  Save Permissions"), "primary");
    buttonRow->addWidget(m_btnNewRole);
    buttonRow->addWidget(m_btnDeleteRole);
    buttonRow->addWidget(m_saveRoleTop);
    buttonBox->addLayout(buttonRow);
    firstRow->addLayout(buttonBox);
    topLayout->addLayout(firstRow);
    // Set only after firstRow has joined the card's layout, which gives the box a parent. Showing
    // a widget that has no parent would open it as a window of its own.
    m_branchBox->setVisible(!BranchContext::instance().isSingleBranchMode());

    m_roleSummary = makeLabel(QString(), "muted");
    m_roleSummary->setObjectName(QStringLiteral("muted"));
    m_roleSummary->setWordWrap(true);
    m_roleSummary->setTextFormat(Qt::RichText);
    topLayout->addWidget(m_roleSummary);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    presets->addWidget(makeLabel(QStringLiteral("Quick setup:"), "fieldLabel"));
    // The position in this list is the number passed to applyPreset: 0 full access, 1 view only, 2
    // clear all. Reordering the names without changing that method would attach the wrong action
    // to a button.
    const QStringList presetNames{QStringLiteral("✅  Full access"), QStringLiteral("👁  View only"),
                                  QStringLiteral("✖  Clear all")};
    for (int i = 0; i < presetNames.size(); ++i) {
        QPushButton* button = makeButton(presetNames.at(i), "chip");
        m_presetButtons << button;
        connect(button, &QPushButton::clicked, this, [this, i] { applyPreset(i); });
        presets->addWidget(button);
    }
    presets->addStretch(1);
    topLayout->addLayout(presets);
    root->addWidget(top);

    m_lockBanner = makeLabel(QStringLiteral("🔒  Owner and Administrator always have full access to everything, so their "
                                            "permissions cannot be changed."),
                             "lock");
    m_lockBanner->setWordWrap(true);
    m_lockBanner->hide();
    root->addWidget(m_lockBanner);

    QFrame* matrixCard = RoleUi::makeCard();
    auto* matrix = new QVBoxLayout(matrixCard);
    matrix->setContentsMargins(16, 14, 16, 14);
    matrix->setSpacing(4);
    matrix->addWidget(makeLabel(QStringLiteral("Module Permissions"), "h2"));
    QLabel* hint = makeLabel(QStringLiteral("Tick what this role can do in each module. Click a column title to switch "
                                            "a whole column on / off."),
                             "muted");
    hint->setWordWrap(true);
    matrix->addWidget(hint);
    matrix->addSpacing(6);
    auto* head = new QFrame;
    head->setObjectName(QStringLiteral("permHead"));
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(12, 6, 12, 6);
    headLayout->setSpacing(0);
    headLayout->addWidget(makeLabel(QStringLiteral("MODULE"), "fieldLabel"), 1);
    for (const ActionInfo& action : kActions) {
        auto* button = new QPushButton(QLatin1String(action.label));
        button->setObjectName(QStringLiteral("colHead"));
        button->setFixedWidth(68);
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(QStringLiteral("%1\nClick to toggle the whole column").arg(QLatin1String(action.tip)));
        button->setStyleSheet(QStringLiteral("QPushButton#colHead { color:%1; }").arg(QLatin1String(action.color)));
        // Copied into a QString and captured by value, since the click handler runs long after
        // this loop has ended.
        const QString key = QLatin1String(action.key);
        connect(button, &QPushButton::clicked, this, [this, key] { toggleColumn(key); });
        m_columnButtons << button;
        headLayout->addWidget(button);
    }
    QLabel* allHead = makeLabel(QStringLiteral("ALL"), nullptr);
    allHead->setAlignment(Qt::AlignCenter);
    allHead->setFixedWidth(68);
    allHead->setStyleSheet(QStringLiteral("color:#475569; font-size:11.5px; font-weight:800; background:transparent;"));
    headLayout->addWidget(allHead);
    matrix->addWidget(head);

    // RoleManager decides which modules get a row; the local table only decorates them. A module
    // it does not list still gets a working row, with a bullet as icon, its raw key as label and
    // an empty hint.
    const QStringList modules = RoleManager::moduleNames();
    for (int row = 0; row < modules.size(); ++row) {
        const QString module = modules.at(row);
        auto* frame = new QFrame;
        frame->setObjectName(row % 2 == 0 ? QStringLiteral("permRowA") : QStringLiteral("permRowB"));
        auto* line = new QHBoxLayout(frame);
        line->setContentsMargins(12, 5, 12, 5);
        line->setSpacing(0);
        const RoleModuleInfo* info = moduleInfo(module);
        const QString icon = info ? QString::fromUtf8(info->icon) : QStringLiteral("•");
        const QString label = info ? QString::fromUtf8(info->label) : module;
        const QString hintText = info ? QString::fromUtf8(info->hint) : QString();
        // The label is rich text, so label and hint are escaped: "HR & Payroll" becomes "HR &amp;
        // Payroll" before it is placed in the markup.
        auto* cell = new QLabel(QStringLiteral("<span style='font-size:13px; font-weight:700; color:#0f172a;'>%1&nbsp;&nbsp;"
                                               "%2</span><br><span style='font-size:11px; color:#94a3b8;'>%3</span>")
                                    .arg(icon, label.toHtmlEscaped(), hintText.toHtmlEscaped()));
        cell->setTextFormat(Qt::RichText);
        line->addWidget(cell, 1);
        for (const ActionInfo& action : kActions) {
            auto* box = new PermCheck(QColor(QLatin1String(action.color)));
            box->setToolTip(QStringLiteral("%1 — %2").arg(QLatin1String(action.label), QLatin1String(action.tip)));
            const QString key = QLatin1String(action.key);
            // The matrix is a map of maps, module first and then action. Joining both keys with a
            // dot gives the permission key, as loadRole does. The operator[] creates the module's
            // inner map on the first action.
            m_matrix[module].insert(key, box);
            connect(box, &QCheckBox::toggled, this, [this, module, key](bool on) { cellToggled(module, key, on); });
            line->addWidget(roleCentred(box));
        }
        auto* all = new PermCheck(QColor(QStringLiteral("#334155")));
        all->setToolTip(QStringLiteral("Give / remove every permission in this module"));
        m_rowAll.insert(module, all);
        // Uses clicked, not toggled, so only a user's press changes the row. syncRowAll also sets
        // this box from code, and that must not write back into the cells.
        connect(all, &QCheckBox::clicked, this, [this, module](bool on) { rowAllClicked(module, on); });
        line->addWidget(roleCentred(all));
        matrix->addWidget(frame);
    }
    root->addWidget(matrixCard);

    QFrame* specialCard = RoleUi::makeCard();
    auto* special = new QVBoxLayout(specialCard);
    special->setContentsMargins(16, 14, 16, 14);
    special->setSpacing(8);
    special->addWidget(makeLabel(QStringLiteral("Special Permissions"), "h2"));
    special->addWidget(makeLabel(QStringLiteral("Sensitive actions that are not tied to a single module."), "muted"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    for (int i = 0; i < int(std::size(kSpecial)); ++i) {
        // A single ampersand in button text marks a keyboard shortcut and is not drawn, so it is
        // doubled: "Manage roles & permissions" needs "&&" to show one.
        auto* box = new QCheckBox(QString::fromUtf8(kSpecial[i].label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        box->setToolTip(QString::fromUtf8(kSpecial[i].hint));
        box->setCursor(Qt::PointingHandCursor);
        m_special.insert(QLatin1String(kSpecial[i].key), box);
        connect(box, &QCheckBox::toggled, this, [this] { updateRoleSummary(); });
        // Two per line: entry 5 lands in row 2, column 1, and entry 6 starts row 3.
        grid->addWidget(box, i / 2, i % 2);
    }
    special->addLayout(grid);
    root->addWidget(specialCard);
    root->addStretch(1);

    // currentIndexChanged also fires when code changes the selection, so refilling the list or
    // selecting a new role in createRole loads its permissions without a separate call.
    connect(m_roleSel, &QComboBox::currentIndexChanged, this, [this] { loadRole(); });
    connect(m_saveRoleTop, &QPushButton::clicked, this, &RoleManagementWidget::saveRole);
    connect(m_btnNewRole, &QPushButton::clicked, this, &RoleManagementWidget::createRole);
    connect(m_btnDeleteRole, &QPushButton::clicked, this, &RoleManagementWidget::deleteRole);

    fillBranchSelector();
    BranchContext& ctx = BranchContext::instance();
    // activated fires only when the user picks an entry. The handler just tells BranchContext;
    // selector and roles are refreshed by the branchChanged connection below, which also covers a
    // branch switched elsewhere in the program.
    connect(m_branchSel, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        const int id = m_branchSel->itemData(index).toInt();
        // Item data 0 belongs to the "All Branches" entry; real branches are listed only with ids
        // above 0.
        if (id == 0)
            BranchContext::instance().setAllBranchesMode(true);
        else
            BranchContext::instance().setCurrentBranch(id);
    });
    // A changed branch list can also change whether there is a single branch, so the visibility of
    // the selector is worked out again.
    connect(&ctx, &BranchContext::branchesListChanged, this, [this] {
        fillBranchSelector();
        m_branchBox->setVisible(!BranchContext::instance().isSingleBranchMode());
    });
    connect(&ctx, &BranchContext::branchChanged, this, [this] {
        fillBranchSelector();
        reload();
    });
    return tab;
}

// Rebuilds the list from BranchContext and selects its current branch, with signals blocked so
// that clearing and refilling do not look like a choice.
void RoleManagementWidget::fillBranchSelector()
{
    const QSignalBlocker block(m_branchSel);
    m_branchSel->clear();
    const BranchContext& ctx = BranchContext::instance();
    for (const QVariantMap& branch : ctx.availableBranches()) {
        const int id = branch.value(QStringLiteral("id")).toInt();
        // A missing or non-numeric id converts to 0 and is skipped here, which keeps 0 free for
        // the "All Branches" entry.
        if (id > 0 && ctx.canAccessBranch(id))
            m_branchSel->addItem(branch.value(QStringLiteral("name")).toString(), id);
    }
    if (!ctx.isSingleBranchMode() && RoleManager::instance().isAdminLike())
        m_branchSel->addItem(QStringLiteral("All Branches (Read only)"), 0);
    const int index = m_branchSel->findData(ctx.isAllBranches() ? 0 : ctx.branchId());
    if (index >= 0)
        m_branchSel->setCurrentIndex(index);
}

// Empty when the selector does not exist yet or has no current entry. Load, save, delete and
// summary all treat an empty id as "no role" and stop early.
QString RoleManagementWidget::selectedRoleId() const
{
    return m_roleSel ? m_roleSel->currentData().toString() : QString();
}

// Keeps one rule within a row: any other right needs "view". Ticking "delete" also ticks "view",
// while unticking "view" clears the rest. Each setChecked re-enters this method, but those nested
// calls carry either "view" on or another action off, match neither branch and so end after one
// level.
void RoleManagementWidget::cellToggled(const QString& module, const QString& action, bool on)
{
    // While a role is being loaded the ticks must appear as stored, so the rule is not applied
    // then.
    if (!m_loading) {
        const QMap<QString, QCheckBox*> row = m_matrix.value(module);
        if (action == QLatin1String("view") && !on) {
            // A module that cannot be opened keeps no other right.
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                if (it.key() != action && it.value()->isChecked())
                    it.value()->setChecked(false);
            }
        } else if (action != QLatin1String("view") && on) {
            QCheckBox* view = row.value(QStringLiteral("view"));
            if (view && !view->isChecked())
                view->setChecked(true);
        }
    }
    syncRowAll(module);
    updateRoleSummary();
}

// The nested cellToggled calls may change the row-wide box midway, when only some cells are
// ticked. That does no harm, because the wanted state is held in the parameter and the box is
// synced again at the end.
void RoleManagementWidget::rowAllClicked(const QString& module, bool on)
{
    for (QCheckBox* box : m_matrix.value(module))
        box->setChecked(on);
    syncRowAll(module);
    updateRoleSummary();
}

// Ticks the row-wide box only if every cell in the row is ticked: five of six leaves it off. It
// reflects the cells and has no permission of its own.
void RoleManagementWidget::syncRowAll(const QString& module)
{
    QCheckBox* all = m_rowAll.value(module);
    if (!all)
        return;
    bool every = true;
    for (QCheckBox* box : m_matrix.value(module))
        every = every && box->isChecked();
    // Stops the change from being announced as a toggle; the box only mirrors the cells.
    const QSignalBlocker block(all);
    all->setChecked(every);
}

// Ticks the whole column unless it is already full, in which case it clears it. With 15 of 16
// ticked the first click fills the last one and a second click empties all. The cells' signals
// stay active, so filling "edit" also ticks "view" in each row, and emptying "view" clears the
// other actions.
void RoleManagementWidget::toggleColumn(const QString& action)
{
    // The save button's enabled state serves as the sign that the role may be edited;
    // setRoleEditable switches both together.
    if (!m_saveRoleTop || !m_saveRoleTop->isEnabled())
        return;
    bool every = true;
    for (const auto& row : std::as_const(m_matrix)) {
        if (QCheckBox* box = row.value(action))
            every = every && box->isChecked();
    }
    for (const auto& row : std::as_const(m_matrix)) {
        if (QCheckBox* box = row.value(action))
            box->setChecked(!every);
    }
}

// Changes boxes only; the role is stored when the user presses save. Signals are left on, so
// cellToggled runs for the cells that change.
void RoleManagementWidget::applyPreset(int preset)
{
    const bool full = preset == 0;
    for (auto row = m_matrix.cbegin(); row != m_matrix.cend(); ++row) {
        for (auto it = row.value().cbegin(); it != row.value().cend(); ++it) {
            // "view" is set after the others. For "Clear all" its cascade then finds nothing left
            // to untick, and for "View only" it ends up ticked whatever the row held before.
            if (it.key() != QLatin1String("view"))
                it.value()->setChecked(full);
        }
        if (QCheckBox* view = row.value().value(QStringLiteral("view")))
            view->setChecked(preset == 0 || preset == 1);
    }
    for (QCheckBox* box : std::as_const(m_special))
        box->setChecked(full);
    for (const QString& module : m_matrix.keys())
        syncRowAll(module);
    updateRoleSummary();
}

// Counts the boxes as they stand now, so unsaved changes are included. A module counts as
// accessible by its "view" box alone: "sales" with view, create and print plus "customers" with
// view gives 2 modules and 4 module permissions.
void RoleManagementWidget::updateRoleSummary()
{
    const QString id = selectedRoleId();
    if (id.isEmpty()) {
        m_roleSummary->clear();
        return;
    }
    int accessible = 0;
    int modulePermissions = 0;
    for (const auto& row : std::as_const(m_matrix)) {
        if (QCheckBox* view = row.value(QStringLiteral("view")); view && view->isChecked())
            ++accessible;
        for (QCheckBox* box : row)
            modulePermissions += box->isChecked() ? 1 : 0;
    }
    int special = 0;
    for (QCheckBox* box : std::as_const(m_special))
        special += box->isChecked() ? 1 : 0;
    m_roleSummary->setText(QStringLiteral("📌  <b>%1</b> of %2 modules accessible  ·  %3 module permissions + %4 special "
                                          "permissions enabled  ·  👥 %5 employee(s) use this role")
                               .arg(accessible)
                               .arg(RoleManager::moduleNames().size())
                               .arg(modulePermissions)
                               .arg(special)
                               .arg(employeesWithRole(id)));
}

// Switches all editing controls together, including the save button whose state toggleColumn
// reads. Any exception for a single box must be applied after this call, since it enables every
// box when editable is true.
void RoleManagementWidget::setRoleEditable(bool editable)
{
    for (const auto& row : std::as_const(m_matrix)) {
        for (QCheckBox* box : row)
            box->setEnabled(editable);
    }
    for (QCheckBox* box : std::as_const(m_rowAll))
        box->setEnabled(editable);
    for (QCheckBox* box : std::as_const(m_special))
        box->setEnabled(editable);
    for (QPushButton* button : std::as_const(m_presetButtons))
        button->setEnabled(editable);
    for (QPushButton* button : std::as_const(m_columnButtons))
        button->setEnabled(editable);
    m_saveRoleTop->setEnabled(editable);
    const bool manage = editable && RoleManager::instance().canManageBranch(BranchContext::instance().branchId());
    m_btnNewRole->setEnabled(manage);
    m_btnDeleteRole->setEnabled(manage);
    m_lockBanner->setVisible(!editable);
}

// Shows the selected role from m_rolesCache, filled before this runs, then decides what may be
// edited. Unsaved ticks of the previously shown role are overwritten.
void RoleManagementWidget::loadRole()
{
    const QString id = selectedRoleId();
    if (id.isEmpty()) {
        // No role listed (All Branches, or a branch out of reach): nothing may be edited.
        setRoleEditable(false);
        return;
    }
    // A role with no stored permissions falls back to the defaults for its id. Locked roles use
    // the defaults even if the cache holds something else, so the page never shows them with
    // altered rights.
    QVariantMap permissions = m_rolesCache.value(id).value(QStringLiteral("permissions")).toMap();
    if (permissions.isEmpty() || isLockedRole(id))
        permissions = RoleManager::defaultPermissionsForRole(id);

    // A reload fills the role selector and so lands here while it is still loading.
    const bool wasLoading = m_loading;
    m_loading = true;
    for (auto row = m_matrix.cbegin(); row != m_matrix.cend(); ++row) {
        for (auto it = row.value().cbegin(); it != row.value().cend(); ++it) {
            // Without the blocker each change would run cellToggled, refreshing the row box and
            // summary once per cell.
            const QSignalBlocker block(it.value());
            // The key is built as "sales.view". A key missing from the map gives an invalid
            // QVariant, which reads as false, so unknown rights appear unticked.
            it.value()->setChecked(permissions.value(row.key() + QLatin1Char('.') + it.key()).toBool());
        }
    }
    for (auto it = m_special.cbegin(); it != m_special.cend(); ++it) {
        const QSignalBlocker block(it.value());
        it.value()->setChecked(permissions.value(it.key()).toBool());
    }
    // Puts back the earlier value rather than false; otherwise a load nested in a reload would end
    // the loading state too soon.
    m_loading = wasLoading;
    // The cells were set with signals blocked, so the row-wide boxes have not followed and are
    // brought up to date here.
    for (const QString& module : RoleManager::moduleNames())
        syncRowAll(module);

    const BranchContext& ctx = BranchContext::instance();
    // The "All Branches" view is read-only for everyone, since an edit needs one definite branch.
    const bool writable = !ctx.isAllBranches() && RoleManager::instance().canManageBranch(ctx.branchId());
    const bool editable = writable && !isLockedRole(id);
    setRoleEditable(editable);
    m_btnDeleteRole->setEnabled(writable && !isLockedRole(id));

    // createRole gives this prefix to roles made for one branch. The two settings keys are
    // unticked and disabled for them, whatever the stored map says. This must follow both the
    // loading loop and setRoleEditable, which would tick or enable them again; loading another
    // role passes through both and undoes it.
    if (id.startsWith(QLatin1String("br_"))) {
        for (const char* key : {"business.settings", "system.settings"}) {
            if (QCheckBox* box = m_special.value(QLatin1String(key))) {
                const QSignalBlocker block(box);
                box->setChecked(false);
                box->setEnabled(false);
            }
        }
    }
    updateRoleSummary();
    for (QCheckBox* box : std::as_const(m_rowAll))
        box->update();
    for (const auto& row : std::as_const(m_matrix)) {
        for (QCheckBox* box : row)
            box->update();
    }
}

// Repeats the checks for an empty id, a locked role and branch rights instead of relying on the
// button being disabled, then writes one complete map for the current branch.
void RoleManagementWidget::saveRole()
{
    const QString id = selectedRoleId();
    RoleManager& rm = RoleManager::instance();
    const int branchId = BranchContext::instance().branchId();
    if (id.isEmpty() || isLockedRole(id) || !rm.canManageBranch(branchId))
        return;

    QVariantMap map;
    // Walks the full catalogue rather than the boxes, so the map holds an explicit true or false
    // for each known key. A key with no box on this page is stored as false.
    for (const QString& key : RoleManager::permissionCatalog()) {
        if (m_special.contains(key)) {
            map.insert(key, m_special.value(key)->isChecked());
            continue;
        }
        // Splits at the first dot: "sales.create" gives "sales" and "create". A key without a dot
        // has an empty action, finds no box and becomes false.
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        const QString module = dot > 0 ? key.left(dot) : key;
        const QString action = dot > 0 ? key.mid(dot + 1) : QString();
        QCheckBox* box = m_matrix.value(module).value(action);
        map.insert(key, box ? box->isChecked() : false);
    }
    QString name = m_rolesCache.value(id).value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = m_roleSel->currentText();

    QString error;
    // On failure the method leaves the cache and the ticks alone, so the user can try again
    // without redoing the changes.
    if (!rm.saveRole(id, name, map, &error, branchId)) {
        showToast(QStringLiteral("⚠  ") + (error.isEmpty() ? QStringLiteral("Could not save permissions.") : error), false);
        return;
    }
    rm.loadCurrentEmployee(true);
    // Updates the cached role in place, so switching to another role and back shows the saved
    // ticks without a reload.
    QMap<QString, QVariant>& cached = m_rolesCache[id];
    cached.insert(QStringLiteral("id"), id);
    cached.insert(QStringLiteral("name"), name);
    cached.insert(QStringLiteral("permissions"), map);
    updateRoleHint();
    updateRoleSummary();
    showToast(QStringLiteral("✅  Permissions saved for “%1”.").arg(name), true);
}

void RoleManagementWidget::createRole()
{
    bool ok = false;
    const QString name = Dialogs::getText(this, QStringLiteral("New Role"),
                                          QStringLiteral("Role name (for example: Cashier, Store Keeper):"),
                                          QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    if (!ok || name.isEmpty())
        return;
    RoleManager& rm = RoleManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    if (!rm.canManageBranch(ctx.branchId()))
        return;

    // Any run of characters outside a-z and 0-9 becomes one underscore, and underscores at the
    // ends are dropped: "(Night) Shift!" becomes "_night_shift_" and then "night_shift".
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^_+|_+$"));
    QString id = name.toLower().replace(others, QStringLiteral("_")).remove(edges);
    // A name with no Latin letters or digits leaves nothing, so a numbered id is used: with 4
    // roles cached it is "role_5".
    if (id.isEmpty())
        id = QStringLiteral("role_%1").arg(m_rolesCache.size() + 1);
    // With several branches the id carries its branch, for example "br_3_store_keeper" for branch
    // 3, so the same name can be used in different branches. loadRole relies on this prefix.
    if (!ctx.isSingleBranchMode())
        id = QStringLiteral("br_%1_%2").arg(ctx.branchId()).arg(id);
    // Compares ids, not names, so "Store Keeper" and "store-keeper" count as the same role. The
    // check matters because the call below is also the one used to save an existing role.
    if (m_rolesCache.contains(id)) {
        showToast(QStringLiteral("⚠  A role with this name already exists."), false);
        return;
    }
    QString error;
    // A new role starts with the "viewer" defaults, never with an empty map, which loadRole would
    // replace with defaults for the new id.
    if (!rm.saveRole(id, name, RoleManager::defaultPermissionsForRole(QStringLiteral("viewer")), &error,
                     ctx.branchId())) {
        showToast(QStringLiteral("⚠  ") + (error.isEmpty() ? QStringLiteral("Could not create the role.") : error), false);
        return;
    }
    // The selector must be refilled first; only then can findData find the new id, and selecting
    // it loads its ticks.
    reload();
    const int index = m_roleSel->findData(id);
    if (index >= 0)
        m_roleSel->setCurrentIndex(index);
    m_tabRoles->click();
    showToast(QStringLiteral("✅  Role “%1” created. Now choose its permissions and press Save.").arg(name), true);
}

// Refuses, in order, when no role is selected, the role is locked or employees still hold it, and
// only then asks. This way the user is not asked to confirm something that would be turned down
// anyway.
void RoleManagementWidget::deleteRole()
{
    const QString id = selectedRoleId();
    if (id.isEmpty())
        return;
    if (isLockedRole(id)) {
        showToast(QStringLiteral("⚠  Owner and Administrator are system roles and cannot be deleted."), false);
        return;
    }
    // Employees refer to a role by its id, so removing one in use would leave them pointing at
    // nothing.
    const int users = employeesWithRole(id);
    if (users > 0) {
        showToast(QStringLiteral("⚠  %1 employee(s) still use this role. Move them to another role first.").arg(users),
                  false);
        return;
    }
    QString name = m_rolesCache.value(id).value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = id;
    // "No" is the default button, so pressing Enter by accident does not delete the role.
    if (Dialogs::question(this, QStringLiteral("Delete Role"),
                          QStringLiteral("Delete the role “%1”? This cannot be undone.").arg(name),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString error;
    if (!RoleManager::instance().deleteRole(id, &error, BranchContext::instance().branchId())) {
        showToast(QStringLiteral("⚠  ") + (error.isEmpty() ? QStringLiteral("Could not delete the role.") : error), false);
        return;
    }
    // Refreshes the page from the stored roles, so the deleted one leaves the selector and another
    // selection can load.
    reload();
    showToast(QStringLiteral("🗑  Role “%1” deleted.").arg(name), true);
}
