/*
 * Lists one kind of master record (categories, brands, units or warranties) and lets the user add,
 * edit and delete entries through a form under the table. The type given at construction picks the
 * database table, the columns and the form fields, so one class serves four lists. reload() fills
 * the table and keeps each record's id in its first cell, where onEdit() and onDelete() find it.
 * onAdd() and onEdit() set m_editId and open the form, and onSave() uses that id to choose between
 * insert and update. setEditMode() switches between browsing and editing, so that only one of the
 * two is possible at a time.
 */
#include "pages/inventory/masterdatadialog.h"

#include "data/databasemanager.h"
#include "pages/inventory/masterdatakit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace MasterDataKit;

// m_type has to be set before setupUI(), which chooses columns and fields by it, and the widgets
// have to exist before reload() fills them.
MasterDataDialog::MasterDataDialog(Type type, QWidget* parent)
    : QDialog(parent)
    , m_type(type)
{
    setWindowTitle(titleText());
    setMinimumSize(520, 420);
    setupUI();
    reload();
}

// The name handed to the database calls comes from this fixed list, not from anything typed. A
// value outside the enum gives an empty string.
QString MasterDataDialog::tableName() const
{
    switch (m_type) {
    case Category: return QStringLiteral("categories");
    case Brand: return QStringLiteral("brands");
    case Unit: return QStringLiteral("units");
    case Warranty: return QStringLiteral("warranties");
    }
    return {};
}

QString MasterDataDialog::titleText() const
{
    switch (m_type) {
    case Category: return QStringLiteral("Categories");
    case Brand: return QStringLiteral("Brands");
    case Unit: return QStringLiteral("Units");
    case Warranty: return QStringLiteral("Warranties");
    }
    return {};
}

// Builds only the fields the type needs. editShort stays null except for units, and spinDuration
// and comboDurationType stay null except for warranties, which is why onAdd() and onEdit() test
// them before use.
void MasterDataDialog::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setSpacing(12);
    auto* title = new QLabel(titleText());
    title->setStyleSheet(QStringLiteral("font-size:16px; font-weight:700; color:#111827; background:transparent; "
                                        "border:none;"));
    root->addWidget(title);

    // The header order fixes the column numbers used in reload() and onEdit(): column 0 is the
    // name, column 1 the short name or the duration, and column 2 the duration type. Units thus
    // get two columns, warranties three and the others one.
    QStringList headers{QStringLiteral("Name")};
    if (m_type == Unit)
        headers << QStringLiteral("Short");
    if (m_type == Warranty)
        headers << QStringLiteral("Duration") << QStringLiteral("Type");
    table = new QTableWidget;
    table->setObjectName(QStringLiteral("table"));
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into, so every change passes through the form with its permission and
    // name checks.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    root->addWidget(table, 1);

    formBox = new QWidget;
    formBox->setObjectName(QStringLiteral("formBox"));
    auto* form = new QHBoxLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    editName = new QLineEdit;
    editName->setObjectName(QStringLiteral("editName"));
    editName->setPlaceholderText(QStringLiteral("Name *"));
    MasterDataKit::styleField(editName);
    form->addWidget(editName, 2);
    if (m_type == Unit) {
        editShort = new QLineEdit;
        editShort->setObjectName(QStringLiteral("editShort"));
        editShort->setPlaceholderText(QStringLiteral("Short (pcs, kg...)"));
        MasterDataKit::styleField(editShort);
        editShort->setMaximumWidth(140);
        form->addWidget(editShort);
    }
    if (m_type == Warranty) {
        auto* spin = new UiStyle::ZeroAwareSpinBox;
        spin->setRange(1, 120);
        spin->setValue(12);
        spinDuration = spin;
        spinDuration->setObjectName(QStringLiteral("spinDuration"));
        MasterDataKit::styleField(spinDuration);
        spinDuration->setMaximumWidth(80);
        form->addWidget(spinDuration);
        comboDurationType = new QComboBox;
        comboDurationType->setObjectName(QStringLiteral("comboDurationType"));
        // The order matters: onAdd() and onEdit() select by position, with Day at 0, Month at 1
        // and Year at 2.
        for (const QString& t : {QStringLiteral("Day"), QStringLiteral("Month"), QStringLiteral("Year")})
            comboDurationType->addItem(t, t);
        comboDurationType->setCurrentIndex(1);
        MasterDataKit::styleField(comboDurationType);
        comboDurationType->setMaximumWidth(100);
        form->addWidget(comboDurationType);
    }
    btnSave = primaryButton(QStringLiteral("Save"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = secondaryButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    form->addWidget(btnSave);
    form->addWidget(btnCancel);
    formBox->setVisible(false);
    root->addWidget(formBox);

    auto* actions = new QHBoxLayout;
    btnAdd = primaryButton(QStringLiteral("+ Add"));
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnEdit = secondaryButton(QStringLiteral("Edit"));
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    btnEdit->setEnabled(false);
    btnDelete = new QPushButton(QStringLiteral("Delete"));
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnDelete->setCursor(Qt::PointingHandCursor);
    btnDelete->setFixedHeight(kBarBtnH);
    btnDelete->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFFFFF; color:#DC2626; border:1px solid #FECACA; border-radius:8px; "
        "padding:0 16px; font-size:13px; font-weight:600; } QPushButton:hover { background:#FEF2F2; }"
        "QPushButton:disabled { color:#adb5bd; border-color:#e2e8f0; }"));
    btnDelete->setEnabled(false);
    QPushButton* close = secondaryButton(QStringLiteral("Close"));
    actions->addWidget(btnAdd);
    actions->addWidget(btnEdit);
    actions->addWidget(btnDelete);
    actions->addStretch();
    actions->addWidget(close);
    root->addLayout(actions);
    setStyleSheet(UiStyle::buttons() + UiStyle::fields());

    connect(btnAdd, &QPushButton::clicked, this, &MasterDataDialog::onAdd);
    connect(btnEdit, &QPushButton::clicked, this, &MasterDataDialog::onEdit);
    connect(btnDelete, &QPushButton::clicked, this, &MasterDataDialog::onDelete);
    connect(btnSave, &QPushButton::clicked, this, &MasterDataDialog::onSave);
    connect(btnCancel, &QPushButton::clicked, this, &MasterDataDialog::onCancelEdit);
    // Close accepts the dialog whether or not anything was saved, so the result code says nothing
    // about changes; changed() does.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(table, &QTableWidget::itemSelectionChanged, this, &MasterDataDialog::onSelectionChanged);
    // The lambda drops the clicked row and column, as onEdit() works from the table's current row.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this] { onEdit(); });
}

// Reads the whole list again and rebuilds the rows, leaving no row selected.
void MasterDataDialog::reload()
{
    const QList<QVariantMap> rows = DatabaseManager::instance().getMasterList(tableName());
    table->clearContents();
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        auto* name = new QTableWidgetItem(row.value(QStringLiteral("name")).toString());
        // The id travels with the name cell under Qt::UserRole. Without it onEdit() and onDelete()
        // could not tell which record a row stands for.
        name->setData(Qt::UserRole, row.value(QStringLiteral("id")).toInt());
        table->setItem(r, 0, name);
        if (m_type == Unit)
            table->setItem(r, 1, new QTableWidgetItem(row.value(QStringLiteral("short_name")).toString()));
        if (m_type == Warranty) {
            table->setItem(r, 1, new QTableWidgetItem(QString::number(row.value(QStringLiteral("duration")).toInt())));
            table->setItem(r, 2, new QTableWidgetItem(row.value(QStringLiteral("duration_type")).toString()));
        }
    }
    table->clearSelection();
    // clearSelection() leaves the current cell in place, and the handlers go by currentRow(), so
    // it is set to -1 as well. onSelectionChanged() is then called directly, because no signal
    // comes when nothing had been selected.
    table->setCurrentCell(-1, -1);
    onSelectionChanged();
}

// Shows or hides the form and sets the rest to match. The table is disabled during editing so that
// the selected row cannot change under an open form; Edit and Delete come back only if a row is
// current.
void MasterDataDialog::setEditMode(bool on)
{
    formBox->setVisible(on);
    btnAdd->setEnabled(!on);
    table->setEnabled(!on);
    const bool hasRow = table->currentRow() >= 0;
    btnEdit->setEnabled(!on && hasRow);
    btnDelete->setEnabled(!on && hasRow);
}

void MasterDataDialog::onSelectionChanged()
{
    // While the form is open, setEditMode() decides the button states. isVisibleTo(this) tells
    // whether the form would show inside the dialog, so the answer also holds before the dialog
    // itself is on screen.
    if (formBox->isVisibleTo(this))
        return;
    const bool enabled = table->currentRow() >= 0 && !table->selectedItems().isEmpty();
    btnEdit->setEnabled(enabled);
    btnDelete->setEnabled(enabled);
}

void MasterDataDialog::onAdd()
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("create")))
        return;
    // An id of 0 makes onSave() insert a new record. The fields are reset because they may still
    // hold the last entry edited.
    m_editId = 0;
    editName->clear();
    if (editShort)
        editShort->clear();
    if (spinDuration)
        spinDuration->setValue(12);
    if (comboDurationType)
        comboDurationType->setCurrentIndex(1);
    setEditMode(true);
    editName->setFocus();
}

void MasterDataDialog::onEdit()
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("edit")))
        return;
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, 0))
        return;
    m_editId = table->item(row, 0)->data(Qt::UserRole).toInt();
    editName->setText(table->item(row, 0)->text());
    if (editShort)
        editShort->setText(table->item(row, 1) ? table->item(row, 1)->text() : QString());
    // A missing cell falls back to 12, and the spin box pulls other values into 1 to 120, so a
    // stored 0 shows as 1.
    if (spinDuration)
        spinDuration->setValue(table->item(row, 1) ? table->item(row, 1)->text().toInt() : 12);
    if (comboDurationType) {
        const QString t = table->item(row, 2) ? table->item(row, 2)->text() : QString();
        // "Day" gives 0 and "Year" gives 2; everything else, an empty text included, gives 1,
        // which is Month.
        comboDurationType->setCurrentIndex(t == QLatin1String("Day") ? 0 : t == QLatin1String("Year") ? 2 : 1);
    }
    setEditMode(true);
    editName->setFocus();
}

void MasterDataDialog::onSave()
{
    // The permission is checked again at saving, and the action follows m_editId: "edit" for an
    // existing record, "create" for a new one.
    if (!requireModuleAction(this, kMasterDataModule, m_editId > 0 ? QStringLiteral("edit") : QStringLiteral("create")))
        return;
    const QString name = editName->text().trimmed();
    if (name.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Name is required."));
        editName->setFocus();
        return;
    }
    QVariantMap record{{QStringLiteral("name"), name}};
    if (m_type == Unit)
        record.insert(QStringLiteral("short_name"), editShort->text().trimmed());
    if (m_type == Warranty) {
        record.insert(QStringLiteral("duration"), spinDuration->value());
        record.insert(QStringLiteral("duration_type"), comboDurationType->currentData().toString());
    }
    QString err;
    DatabaseManager& db = DatabaseManager::instance();
    // Both paths meet in savedId, where 0 stands for failure. An insert returns the new id, while
    // an update only reports success, so the known id is used.
    int savedId = 0;
    if (m_editId <= 0)
        savedId = db.addMaster(tableName(), record, &err);
    else if (db.updateMaster(tableName(), m_editId, record, &err))
        savedId = m_editId;
    if (savedId <= 0) {
        Dialogs::warning(this, QStringLiteral("Save failed"), err);
        // The form stays open with its text, so the user can correct the entry and try again.
        return;
    }
    m_changed = true;
    m_lastId = savedId;
    // The form is closed before the reload because onSelectionChanged(), which reload() calls,
    // returns early while the form is showing and would leave the buttons as they were.
    setEditMode(false);
    reload();
}

void MasterDataDialog::onCancelEdit()
{
    // m_editId keeps its value; onAdd() and onEdit() both set it before the form opens again.
    setEditMode(false);
}

void MasterDataDialog::onDelete()
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("delete")))
        return;
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, 0))
        return;
    const int id = table->item(row, 0)->data(Qt::UserRole).toInt();
    const QString name = table->item(row, 0)->text();
    if (Dialogs::question(this, QStringLiteral("Confirm"), QStringLiteral("Delete '%1'?").arg(name),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (!DatabaseManager::instance().deleteMaster(tableName(), id, &err)) {
        // A refused delete shows the database's reason and leaves both the list and m_changed as
        // they were.
        Dialogs::warning(this, QStringLiteral("Cannot delete"), err);
        return;
    }
    m_changed = true;
    reload();
}
