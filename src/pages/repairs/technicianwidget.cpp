/*
 * Shows technicians as a searched, paged table with a profile page behind it, and adds, edits,
 * deletes and exports them through DatabaseManager. Typing sets the pager to its first page and
 * starts a pause; the pause, the pager and each successful save or deletion end in refreshList,
 * which counts and fetches the rows anew. The employee id, kept as text with each row, is what the
 * row menu, profile, dialog and deletion pass to one another. The two pages sit in one stack and
 * are switched by index, and the profile's Edit button opens the same dialog as the list and then
 * reloads the profile.
 */
#include "pages/repairs/technicianwidget.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/paintedcells.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The one permission key for this page: the buttons, the row menu and the checks before saving or
// deleting all use it. The string is made on the first call, and returning a reference to it is
// sound because it is static.
const QString& technicianModule()
{
    static const QString module = QStringLiteral("repair");
    return module;
}

// A missing column gives an empty string. The dialog counts on this when adding, where it reads
// its fields from an empty map.
QString technicianText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// Salaries and income on this page: the taka sign and whole taka, whatever the currency.
QString takaWhole(double amount)
{
    // Zero decimals means the amount is rounded for display: 15000.6 shows as 15001. The stored
    // value is not touched.
    return QStringLiteral("৳ %1").arg(QString::number(amount, 'f', 0));
}

// One arg call fills every %1, so for QLineEdit the normal, focus and read-only rules all get that
// class name.
QString technicianFieldCss(const QString& className)
{
    return QStringLiteral("%1 { border:1px solid #dee2e6; border-radius:8px; padding:3px 10px; font-size:13px; "
                          "min-height:22px; background:#ffffff; } %1:focus { border-color:#007bff; } "
                          "%1:read-only { background:#f1f3f5; color:#6c757d; }")
        .arg(className);
}

// Gives the fields below root their common look. It serves both the page and the dialog, and has
// to run once their fields exist.
void technicianCompactFields(QWidget* root)
{
    ListPageKit::styleFields(root, technicianFieldCss);
}

// Buttons take their look from their object name (btnPrimary, btnSecondary, btnDanger), so
// renaming a button also changes its style. The sheet is set on the page and on the dialog.
const char* const kTechnicianButtonStyle =
    "QPushButton#btnPrimary { background:#007bff; color:white; border:none; border-radius:8px; font-size:13px; "
    "font-weight:600; padding:0 16px; } QPushButton#btnPrimary:hover { background:#0069d9; }"
    "QPushButton#btnSecondary { background:#f1f3f5; color:#495057; border:1px solid #dee2e6; border-radius:8px; "
    "padding:6px 16px; } QPushButton#btnSecondary:hover { background:#e9ecef; color:#007bff; }"
    "QPushButton#btnSecondary:disabled { color:#adb5bd; background:#f8f9fa; }"
    "QPushButton#btnDanger { background:#fff5f5; color:#dc3545; border:1px solid #f5c6cb; border-radius:8px; "
    "padding:6px 16px; } QPushButton#btnDanger:hover { background:#dc3545; color:white; }"
    "QTableWidget { background:white; border:1px solid #e9ecef; border-radius:12px; }"
    "QTableWidget::item { border-bottom:1px solid #f1f3f5; }"
    "QTableWidget::item:selected { background:#e8f0fe; color:#007bff; }"
    "QHeaderView::section { background:#f8f9fa; color:#475569; font-size:12px; font-weight:700; border:none; "
    "border-bottom:1px solid #e9ecef; padding:6px; }";

// Adds a captioned number card to row and returns only the number label, which the caller keeps
// for later updates. Each card gets stretch 1, so the cards share the row evenly.
QLabel* technicianStatValue(QHBoxLayout* row, const QString& caption, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("statCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#statCard { background:white; border-radius:12px; border:1px solid #e9ecef; }"));
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(16, 12, 16, 12);
    auto* cap = new QLabel(caption, card);
    cap->setStyleSheet(QStringLiteral("font-size:12px; color:#6c757d; border:none;"));
    auto* value = new QLabel(QStringLiteral("0"), card);
    value->setStyleSheet(QStringLiteral("font-size:22px; font-weight:bold; color:#212529; border:none;"));
    lay->addWidget(cap);
    lay->addWidget(value);
    row->addWidget(card, 1);
    return value;
}

// Adds one caption and value line to body and returns the value label, which shows a dash until a
// profile is loaded. The captions' minimum width of 140 makes the values start at the same place.
QLabel* technicianProfileRow(QVBoxLayout* body, const QString& caption, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    auto* cap = new QLabel(caption, parent);
    cap->setMinimumWidth(140);
    cap->setStyleSheet(QStringLiteral("font-size:13px; color:#6c757d; border:none;"));
    auto* value = new QLabel(QStringLiteral("—"), parent);
    value->setStyleSheet(QStringLiteral("font-size:13px; font-weight:500; color:#212529; border:none;"));
    row->addWidget(cap);
    row->addWidget(value, 1);
    body->addLayout(row);
    return value;
}

} // namespace

TechnicianWidget::TechnicianWidget(QWidget* parent)
    : QWidget(parent)
{
    // The page's sheet before its widgets, so each is styled once as it is made.
    applyStyles();
    // The order matters: the fields must exist before technicianCompactFields can style them, and
    // refreshList needs the table, the pager and the search pause that setupUI creates.
    setupUI();
    technicianCompactFields(this);
    refreshList();
}

void TechnicianWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    setupProfilePage();
    // The order of adding fixes the indexes: 0 is the list and 1 the profile, the numbers used by
    // showListPage and showProfilePage.
    stack->addWidget(listPage);
    stack->addWidget(profilePage);
}

void TechnicianWidget::applyStyles()
{
    setStyleSheet(QLatin1String(kTechnicianButtonStyle));
}

// Builds the list page and connects it. The count label from the title row is later passed to the
// pager, so it has to be made first.
void TechnicianWidget::setupListPage()
{
    listPage = new QWidget(stack);
    auto* lay = new QVBoxLayout(listPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    countLabel = ListPageKit::addTitleRow(lay, listPage, QStringLiteral("Technicians"),
                                          QStringLiteral("technicianCount"), QStringLiteral("0 technicians"));
    const ListPageKit::Toolbar toolbar = ListPageKit::addToolbar(
        lay, listPage, QStringLiteral("technicianSearch"), QStringLiteral("Search — Name, Mobile, ID, Skill..."));
    searchEdit = toolbar.search;
    // The export and new buttons are created with the permission module, while the double click
    // and the row menu are set up separately below.
    btnExport = ListPageKit::addExportButton(toolbar, technicianModule());
    btnAdd = ListPageKit::addNewButton(toolbar, QStringLiteral("+ New Technician"), technicianModule());

    table = new QTableWidget(listPage);
    table->setObjectName(QStringLiteral("technicianTable"));
    // The positions in this header list are used as plain numbers in the fit, the delegate, the
    // action column, refreshList and fillRowMenu. A new or moved column has to be changed in all
    // of them.
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("Employee ID"), QStringLiteral("Name"),
                             QStringLiteral("Mobile"), QStringLiteral("Skill"), QStringLiteral("Salary"),
                             QStringLiteral("Joined"), QStringLiteral("Status"), QStringLiteral("Action")},
                            {48, 105, 0, 115, 120, 95, 95, 90, 106}, 2, 8);
    // Ids, numbers, salaries and dates whole; names and skills share the rest.
    ColumnFit::fit(table, {0, 1, 3, 5, 6}, {7, 8});
    // The status pill and the row's actions are painted, not made as widgets for each row: a
    // keystroke's reload then builds only the page's cells.
    table->setItemDelegateForColumn(7, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    // The menu's entries come from a callback that is told only the row number; fillRowMenu then
    // reads the technician from the table's cells.
    PaintedCells::RowActions::install(table, 8, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    // The caption is aligned to the right like the salaries below it. The header item can be null,
    // hence the check.
    if (QTableWidgetItem* salaryHead = table->horizontalHeaderItem(5))
        salaryHead->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lay->addWidget(table, 1);

    // The pager's callback is refreshList itself, so turning a page also counts the technicians
    // again.
    ListPageKit::addPager(m_pager, lay, listPage, QStringLiteral("techPageBar"), countLabel,
                          QStringLiteral("technicians"), this, [this] { refreshList(); });

    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &TechnicianWidget::refreshList);
    // Typing does not load anything directly: onSearchChanged starts the pause, and only its
    // timeout calls refreshList.
    connect(searchEdit, &QLineEdit::textChanged, this, &TechnicianWidget::onSearchChanged);
    connect(btnExport, &QPushButton::clicked, this, &TechnicianWidget::onExport);
    // An empty id is what tells the dialog to add a technician instead of editing one.
    connect(btnAdd, &QPushButton::clicked, this, [this] { showTechnicianDialog(QString()); });
    ListPageKit::openRowsOnDoubleClick(table, this, [this](const QString& id) { showProfilePage(id); });
}

// Rebuilds the table for the current search and page. It leaves the page number alone, so after an
// edit the user stays on the same page; a new search resets the page beforehand, in
// onSearchChanged.
void TechnicianWidget::refreshList()
{
    ListPageKit::clearForReload(table, m_searchPause);
    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit ? searchEdit->text() : QString();
    // The total goes to the pager before its offset is read, because the offset chooses the rows
    // and their numbers.
    m_pager.show(db.countTechnicians(search));
    const int offset = m_pager.offset();
    const QList<QVariantMap> rows = db.getAllTechnicians(search, m_pager.pageSize, offset);
    // The table has already been cleared, so only the message row is left to put in.
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No technicians found"));
        return;
    }
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = technicianText(row, "employee_id");
        const QString name = technicianText(row, "name");
        // Fills the number and employee id columns; fillRowMenu gets the id back through idAt.
        // With an offset of 25, the third row (r = 2) is numbered 28.
        ListPageKit::putNumberAndId(table, r, offset + r + 1, id);
        table->setItem(r, 2, ListPageKit::cell(name));
        table->setItem(r, 3, ListPageKit::cell(technicianText(row, "mobile")));
        const QString skill = technicianText(row, "skill");
        table->setItem(r, 4, ListPageKit::cell(skill.isEmpty() ? QStringLiteral("—") : skill));
        QTableWidgetItem* salary = ListPageKit::cell(takaWhole(row.value(QStringLiteral("salary")).toDouble()));
        salary->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter); // amounts line up on the right
        table->setItem(r, 5, salary);
        table->setItem(r, 6, ListPageKit::cell(technicianText(row, "joining_date")));
        // A missing or zero value counts as inactive; any other number is active.
        const bool active = row.value(QStringLiteral("is_active")).toInt() != 0;
        // The pill is painted from its item's text, so the word is translated here as the item is
        // made. Green stands for active and red for inactive.
        table->setItem(r, 7,
                       active ? PaintedCells::pillItem(LanguageManager::currentText(QStringLiteral("Active")),
                                                       QStringLiteral("#dcfce7"), QStringLiteral("#15803d"))
                              : PaintedCells::pillItem(LanguageManager::currentText(QStringLiteral("Inactive")),
                                                       QStringLiteral("#fee2e2"), QStringLiteral("#b91c1c")));
        // The action cell holds an empty item because its button is painted, not a widget placed
        // in the cell.
        table->setItem(r, 8, new QTableWidgetItem);
        table->setRowHeight(r, 46);
    }
}

// Fills the menu of one row. Viewing the profile needs no special right here, while Edit and
// Delete are gated by their own.
void TechnicianWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString id = ListPageKit::idAt(table, row);
    const QTableWidgetItem* nameItem = table->item(row, 2);
    // A row without an id or a name, such as one that only carries a message, gets no entries.
    if (id.isEmpty() || !nameItem)
        return;
    const QString name = nameItem->text();
    // The entries hold copies of the id and name rather than the row number, since a reload can
    // put another technician in that row.
    menu->addAction(QStringLiteral("Profile"), this, [this, id] { showProfilePage(id); });
    gateAction(menu->addAction(QStringLiteral("Edit"), this, [this, id] { showTechnicianDialog(id); }),
               technicianModule(), QStringLiteral("edit"));
    gateAction(menu->addAction(QStringLiteral("Delete"), this, [this, id, name] { deleteTechnician(id, name); }),
               technicianModule(), QStringLiteral("delete"));
}

// Goes back to the first page and restarts the pause on each keystroke, so one load follows when
// typing stops. The text passed in is not needed: refreshList reads the box when it runs.
void TechnicianWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    m_searchPause->start();
}

void TechnicianWidget::onExport()
{
    // The export follows the search box but not the pager: it passes -1 where refreshList passes
    // the page size, and starts from offset 0.
    const QList<QVariantMap> rows =
        DatabaseManager::instance().getAllTechnicians(searchEdit ? searchEdit->text() : QString(), -1, 0);
    // Checked before the file prompt, so the user is not asked for a name when there is nothing to
    // write.
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No technicians to export."));
        return;
    }
    const QString path = ListPageKit::askExportPath(this, QStringLiteral("Export Technicians"),
                                                    ListPageKit::stampedFileName(QStringLiteral("technicians_export_%1.csv")));
    if (path.isEmpty())
        return;
    CsvWriter csv(ListPageKit::csvOptions());
    // Eight captions; the loop below must write its eight cells in the same order.
    csv.row({QStringLiteral("SL"), QStringLiteral("Employee ID"), QStringLiteral("Name"), QStringLiteral("Mobile"),
             QStringLiteral("Skill"), QStringLiteral("Salary"), QStringLiteral("Joined"), QStringLiteral("Status")});
    int sl = 0;
    for (const QVariantMap& row : rows) {
        // Numbering starts at 1 and runs through the whole export, without regard to the pages of
        // the list.
        csv.integer(++sl);
        for (const char* key : {"employee_id", "name", "mobile", "skill"})
            csv.text(technicianText(row, key));
        // The salary is written as a number without decimals and without the taka sign. The status
        // is written as the plain English word, not passed through the translation the list uses.
        csv.number(row.value(QStringLiteral("salary")).toDouble(), 0)
            .text(technicianText(row, "joining_date"))
            .text(row.value(QStringLiteral("is_active")).toInt() != 0 ? QStringLiteral("Active")
                                                                      : QStringLiteral("Inactive"))
            .endRow();
    }
    if (!csv.save(path)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("Could not write file."));
        return;
    }
    // The path is put in last, so a percent sign followed by a digit in a folder name is not taken
    // for a place to fill.
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 technician(s) to:\n%2").arg(rows.size()).arg(path));
}

// ---- Profile, dialog and deletion -----------------------------------------------------------

void TechnicianWidget::setupProfilePage()
{
    // Builds the profile with dashes and zeros in it. showProfilePage later writes to the labels
    // stored in members here.
    profilePage = new QWidget(stack);
    auto* lay = new QVBoxLayout(profilePage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(14);

    auto* bar = new QHBoxLayout;
    btnBack = new QPushButton(QStringLiteral("← Back to List"), profilePage);
    btnBack->setObjectName(QStringLiteral("btnSecondary"));
    btnBack->setFixedHeight(34);
    btnBack->setCursor(Qt::PointingHandCursor);
    btnEditFromProfile = new QPushButton(QStringLiteral("Edit"), profilePage);
    btnEditFromProfile->setObjectName(QStringLiteral("btnPrimary"));
    btnEditFromProfile->setFixedHeight(34);
    btnEditFromProfile->setMinimumWidth(80);
    btnEditFromProfile->setCursor(Qt::PointingHandCursor);
    bar->addWidget(btnBack);
    bar->addStretch();
    bar->addWidget(btnEditFromProfile);
    lay->addLayout(bar);
    connect(btnBack, &QPushButton::clicked, this, &TechnicianWidget::showListPage);
    connect(btnEditFromProfile, &QPushButton::clicked, this, [this] {
        // No profile has been opened yet, so there is no one to edit.
        if (currentProfileId.isEmpty())
            return;
        // A copy is passed on because showProfilePage assigns currentProfileId, and its parameter
        // should not refer to that same string.
        const QString id = currentProfileId;
        // The profile is read again only after a successful save; a cancelled or failed edit
        // leaves it as it was.
        if (showTechnicianDialog(id))
            showProfilePage(id);
    });

    auto* header = new QFrame(profilePage);
    header->setObjectName(QStringLiteral("profileHeader"));
    header->setMinimumHeight(100);
    header->setStyleSheet(QStringLiteral("QFrame#profileHeader { background:qlineargradient(x1:0,y1:0,x2:1,y2:0, "
                                         "stop:0 #fd7e14, stop:1 #007bff); border-radius:16px; }"));
    auto* headLay = new QHBoxLayout(header);
    headLay->setContentsMargins(28, 16, 28, 16);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    profileName = new QLabel(QStringLiteral("—"), header);
    profileName->setStyleSheet(QStringLiteral("color:white; font-size:22px; font-weight:bold; background:transparent;"));
    profileId = new QLabel(QStringLiteral("ID: —"), header);
    profileId->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.85); font-size:13px; background:transparent;"));
    profileActive = new QLabel(header);
    profileActive->setAlignment(Qt::AlignCenter);
    profileActive->setStyleSheet(QStringLiteral("color:white; font-size:12px; font-weight:600; "
                                                "background:rgba(255,255,255,0.2); border-radius:8px; padding:2px 10px;"));
    column->addWidget(profileName);
    column->addWidget(profileId);
    // The left alignment keeps the status pill as wide as its text; without it the pill would
    // stretch across the column.
    column->addWidget(profileActive, 0, Qt::AlignLeft);
    headLay->addLayout(column);
    headLay->addStretch();
    lay->addWidget(header);

    auto* stats = new QHBoxLayout;
    stats->setSpacing(14);
    statAssigned = technicianStatValue(stats, QStringLiteral("Assigned Jobs"), profilePage);
    statCompleted = technicianStatValue(stats, QStringLiteral("Completed"), profilePage);
    statPending = technicianStatValue(stats, QStringLiteral("Pending"), profilePage);
    statIncome = technicianStatValue(stats, QStringLiteral("Income Generated"), profilePage);
    // The helper returns unnamed labels, so each gets its object name here, after it has been
    // made.
    statAssigned->setObjectName(QStringLiteral("statAssigned"));
    statCompleted->setObjectName(QStringLiteral("statCompleted"));
    statPending->setObjectName(QStringLiteral("statPending"));
    statIncome->setObjectName(QStringLiteral("statIncome"));
    lay->addLayout(stats);

    auto* detail = new QFrame(profilePage);
    detail->setObjectName(QStringLiteral("detailCard"));
    detail->setStyleSheet(
        QStringLiteral("QFrame#detailCard { background:white; border-radius:14px; border:1px solid #e9ecef; }"));
    auto* body = new QVBoxLayout(detail);
    body->setContentsMargins(24, 18, 24, 18);
    body->setSpacing(10);
    // The rows appear in the order of these calls, and each returned label is filled by
    // showProfilePage.
    profileMobile = technicianProfileRow(body, QStringLiteral("Mobile"), detail);
    profileSkill = technicianProfileRow(body, QStringLiteral("Skill"), detail);
    profileSalary = technicianProfileRow(body, QStringLiteral("Salary"), detail);
    profileJoin = technicianProfileRow(body, QStringLiteral("Joined"), detail);
    lay->addWidget(detail);
    lay->addStretch();
}

// Only switches the page. No reload is needed, since a save made from the profile has already
// called refreshList.
void TechnicianWidget::showListPage()
{
    stack->setCurrentIndex(0);
}

// Loads a technician and the job figures into the profile, then brings it to the front. It serves
// the double click, the row menu and the reload after an edit.
void TechnicianWidget::showProfilePage(const QString& employeeId)
{
    currentProfileId = employeeId;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap t = db.getTechnician(employeeId);
    // An unknown id leaves the stack on the page it is showing and the labels unchanged.
    if (t.isEmpty())
        return;
    profileName->setText(technicianText(t, "name"));
    profileId->setText(QStringLiteral("ID: ") + technicianText(t, "employee_id"));
    profileActive->setText(t.value(QStringLiteral("is_active")).toInt() != 0 ? QStringLiteral("Active")
                                                                              : QStringLiteral("Inactive"));
    profileMobile->setText(technicianText(t, "mobile"));
    const QString skill = technicianText(t, "skill");
    profileSkill->setText(skill.isEmpty() ? QStringLiteral("—") : skill);
    profileSalary->setText(takaWhole(t.value(QStringLiteral("salary")).toDouble()));
    profileJoin->setText(technicianText(t, "joining_date"));
    // The figures come from a second query by the same id; one that is missing shows as 0.
    const QVariantMap stats = db.getTechnicianStats(employeeId);
    statAssigned->setText(QString::number(stats.value(QStringLiteral("assigned")).toInt()));
    statCompleted->setText(QString::number(stats.value(QStringLiteral("completed")).toInt()));
    statPending->setText(QString::number(stats.value(QStringLiteral("pending")).toInt()));
    statIncome->setText(takaWhole(stats.value(QStringLiteral("income")).toDouble()));
    // Switched last, after the labels are filled, so the page does not appear with the previous
    // technician's values.
    stack->setCurrentIndex(1);
}

// Adds a technician when employeeId is empty and edits that technician otherwise. It returns true
// only once the record is stored; a missing right, an unknown id, Cancel and a failed write all
// return false, which the profile's Edit button relies on.
bool TechnicianWidget::showTechnicianDialog(const QString& employeeId)
{
    const bool editing = !employeeId.isEmpty();
    // The right asked for depends on the mode: "edit" for an existing technician, "create" for a
    // new one.
    if (!requireModuleAction(this, technicianModule(), editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return false;
    DatabaseManager& db = DatabaseManager::instance();
    // Stays empty when adding, so the fields below start blank, the salary at 0 and the join date
    // at today.
    QVariantMap t;
    if (editing) {
        // The record is read from the database again instead of from the table, so the dialog
        // starts from what is stored now, and a technician deleted in the meantime is noticed.
        t = db.getTechnician(employeeId);
        if (t.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Technician not found."));
            return false;
        }
    }

    // The dialog lives on the stack and its fields belong to it, so their values must be read
    // before this method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(editing ? QStringLiteral("Edit Technician — %1").arg(employeeId)
                                  : QStringLiteral("Add Technician"));
    dialog.setMinimumWidth(460);
    dialog.setStyleSheet(QLatin1String(kTechnicianButtonStyle));
    auto* form = new QFormLayout(&dialog);
    form->setSpacing(8);
    form->setContentsMargins(16, 14, 16, 14);
    // The id cannot be typed. When adding, the field holds only a note, and addTechnician returns
    // the real id after saving.
    auto* idEdit = new QLineEdit(editing ? employeeId : LanguageManager::currentText(QStringLiteral("(Auto generated)")), &dialog);
    idEdit->setReadOnly(true);
    auto* name = new QLineEdit(technicianText(t, "name"), &dialog);
    name->setObjectName(QStringLiteral("technicianName"));
    name->setPlaceholderText(QStringLiteral("Name"));
    auto* mobile = new QLineEdit(technicianText(t, "mobile"), &dialog);
    mobile->setObjectName(QStringLiteral("technicianMobile"));
    mobile->setPlaceholderText(QStringLiteral("01XXXXXXXXX"));
    auto* skill = new QLineEdit(technicianText(t, "skill"), &dialog);
    skill->setObjectName(QStringLiteral("technicianSkill"));
    skill->setPlaceholderText(QStringLiteral("Laptop / Mobile / Printer..."));
    auto* salary = new UiStyle::ZeroAwareDoubleSpinBox(&dialog);
    salary->setObjectName(QStringLiteral("technicianSalary"));
    // The range must be set before the value: a double spin box starts with a maximum of 99.99, so
    // a salary of 15000 set first would be cut to that.
    salary->setRange(0, 10000000);
    salary->setButtonSymbols(QAbstractSpinBox::NoButtons);
    UiStyle::applyMoneySpin(salary);
    salary->setValue(t.value(QStringLiteral("salary")).toDouble());
    auto* joined = new QDateEdit(&dialog);
    joined->setObjectName(QStringLiteral("technicianJoined"));
    joined->setCalendarPopup(true);
    joined->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    const QDate storedDate = QDate::fromString(technicianText(t, "joining_date"), QStringLiteral("yyyy-MM-dd"));
    // An empty or unreadable stored date falls back to today, since a date field cannot be left
    // blank.
    joined->setDate(storedDate.isValid() ? storedDate : QDate::currentDate());
    auto* status = new QComboBox(&dialog);
    status->setObjectName(QStringLiteral("technicianStatus"));
    // The status is read back by position, 0 for active and 1 for inactive, so the order must stay
    // while the words may be translated.
    status->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    // The editing check is needed because the empty map of a new technician also reads as 0, which
    // would start it as inactive.
    if (editing && t.value(QStringLiteral("is_active")).toInt() == 0)
        status->setCurrentIndex(1);
    form->addRow(QStringLiteral("Employee ID"), idEdit);
    form->addRow(QStringLiteral("Name *"), name);
    form->addRow(QStringLiteral("Mobile *"), mobile);
    form->addRow(QStringLiteral("Skill"), skill);
    form->addRow(QStringLiteral("Salary"), salary);
    form->addRow(QStringLiteral("Join Date"), joined);
    form->addRow(QStringLiteral("Status"), status);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("btnSecondary"));
    cancel->setFixedSize(90, 34);
    cancel->setCursor(Qt::PointingHandCursor);
    auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
    save->setObjectName(QStringLiteral("btnPrimary"));
    save->setFixedSize(110, 34);
    save->setCursor(Qt::PointingHandCursor);
    // Makes Enter press Save, so the checks below run for it as well.
    save->setDefault(true);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(save);
    form->addRow(buttonRow);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Capturing by reference works because the button can be clicked only while Dialogs::exec
    // runs, when these locals still exist. A failed check returns without accept, so the dialog
    // stays open with its input and the cursor goes to the field concerned.
    connect(save, &QPushButton::clicked, &dialog, [&] {
        if (name->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Name is required."));
            name->setFocus();
            return;
        }
        // Only the length without outer spaces is checked: nine characters are refused, and the
        // eleven of the placeholder's pattern pass.
        if (mobile->text().trimmed().size() < 10) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Enter a valid mobile number."));
            mobile->setFocus();
            return;
        }
        dialog.accept();
    });
    // Called after the last field has been added, so that all of them get the common look.
    technicianCompactFields(&dialog);
    name->setFocus();
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;

    // The texts are trimmed again because the checks trimmed only copies. The date is written in
    // the same format in which it is read back.
    const QVariantMap record{{QStringLiteral("name"), name->text().trimmed()},
                             {QStringLiteral("mobile"), mobile->text().trimmed()},
                             {QStringLiteral("skill"), skill->text().trimmed()},
                             {QStringLiteral("salary"), salary->value()},
                             {QStringLiteral("joining_date"), joined->date().toString(QStringLiteral("yyyy-MM-dd"))},
                             {QStringLiteral("is_active"), status->currentIndex() == 0 ? 1 : 0}};
    if (editing) {
        // The id is passed beside the record and is not part of it, so an edit cannot change it.
        if (!db.updateTechnician(employeeId, record)) {
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Update failed."));
            return false;
        }
        Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Updated successfully."));
        // Reloads the list even when the dialog was opened from the profile, so it is up to date
        // when the user goes back.
        refreshList();
        return true;
    }
    // The database layer returns the new employee id, which is then shown to the user; an empty
    // one means that nothing was added.
    const QString newId = db.addTechnician(record);
    if (newId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to add technician."));
        return false;
    }
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("New Technician: ") + newId);
    refreshList();
    return true;
}

// Deletes after checking the right and asking the user. The name serves only the question; the id
// alone selects the record.
void TechnicianWidget::deleteTechnician(const QString& employeeId, const QString& name)
{
    if (!requireModuleAction(this, technicianModule(), QStringLiteral("delete")))
        return;
    // Both texts are filled in by one arg call, so a name that contains %2 is not itself replaced.
    // Any answer but Yes leaves the technician in place.
    if (Dialogs::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete '%1' (%2)?").arg(name, employeeId),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!DatabaseManager::instance().deleteTechnician(employeeId)) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Delete failed."));
        return;
    }
    // The list is reloaded before the message, so the deleted row is already gone while the
    // message is open.
    refreshList();
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Technician deleted."));
}
