/*
 * Builds a settings page of three cards, for floors, tables and printing rules, and carries edits
 * from it to RestaurantService, which does the storing. Floors and tables are changed one action
 * at a time: a button opens a dialog, the dialog fills a QVariantMap, the service accepts or
 * refuses it, and the lists are read again. The printing choices wait in their controls until the
 * save button writes them together. The constructor makes the widgets without reading stored data,
 * so reload() has to run before the page shows what is stored. Row ids travel in the Qt::UserRole
 * data of column 0, which ties a selected row back to its record.
 */
#include "restaurant/restaurantsettingspanel.h"

#include "data/transactionguard.h"
#include "restaurant/restaurantservice.h"
#include "ui/dialogs.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace Restaurant {

namespace {

// The second rule colours the drop-down list, which is a view of its own and is not reached by the
// plain QComboBox selector.
const QString kCombo = QStringLiteral(
    "QComboBox { background:#FFFFFF; color:#0F172A; border:1px solid #CBD5E1; border-radius:6px; "
    "min-height:30px; padding-left:8px; } "
    "QComboBox QAbstractItemView { background:#FFFFFF; color:#0F172A; selection-background-color:#DBEAFE; }");

// The button is made without a parent; the layout it is added to hands it to the page. `colour`
// goes into the style sheet as it is, so it must be a valid style sheet colour.
QPushButton* btn(const QString& text, const QString& colour)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(34);
    b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; border:none; border-radius:6px; "
                                    "padding:0 16px; font-weight:600; } "
                                    "QPushButton:disabled { background:#CBD5E1; }")
                         .arg(colour));
    return b;
}

// Returns the frame for the page's layout and hands back through `inner` the layout that already
// holds heading and subtitle, so what the caller adds lands below them. `inner` is written without
// a check and must not be null.
QFrame* card(QVBoxLayout** inner, const QString& icon, const QString& title, const QString& subtitle)
{
    auto* frame = new QFrame;
    // The style is bound to this object name because QLabel is itself a QFrame: a bare QFrame rule
    // would also draw the border and rounding around labels inside the card.
    frame->setObjectName(QStringLiteral("rstSetCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#rstSetCard { background:#FFFFFF; border:1px solid #E2E8F0; "
                                        "border-radius:12px; }"));
    auto* lay = new QVBoxLayout(frame);
    lay->setContentsMargins(18, 16, 18, 16);
    lay->setSpacing(10);
    auto* heading = new QLabel(icon + QStringLiteral("  ") + title);
    // Plain text keeps Qt from guessing at rich text, so characters such as "<" or "&" in a title
    // show as typed.
    heading->setTextFormat(Qt::PlainText);
    heading->setStyleSheet(QStringLiteral("font-size:16px; font-weight:800; color:#0F172A; border:none;"));
    auto* sub = new QLabel(subtitle);
    sub->setTextFormat(Qt::PlainText);
    sub->setWordWrap(true);
    sub->setStyleSheet(QStringLiteral("font-size:12px; color:#64748B; border:none;"));
    lay->addWidget(heading);
    lay->addWidget(sub);
    *inner = lay;
    return frame;
}

// Makes an empty list with one column per header; the show methods set the row count later. The
// caller's layout gives it a parent.
QTableWidget* makeTable(const QStringList& headers)
{
    auto* t = new QTableWidget(0, int(headers.size()));
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    // Cells cannot be typed into. Changes go through the dialogs, and this also leaves the double
    // click free to open one.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because selectedId() works from the single current row.
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    t->setMinimumHeight(190);
    t->setAlternatingRowColors(true);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#FFFFFF; color:#0F172A; border:1px solid #E2E8F0; "
        "alternate-background-color:#F8FAFC; gridline-color:#EEF2F7; } "
        "QHeaderView::section { background:#F1F5F9; color:#334155; font-weight:700; border:none; "
        "border-bottom:1px solid #E2E8F0; padding:6px; } "
        "QTableWidget::item:selected { background:#DBEAFE; color:#0F172A; }"));
    return t;
}

// An empty text is used as well: it fills the label column of the form so that a check box lines
// up with the fields above it.
QLabel* rowLabel(const QString& text, int weight = 600)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("font-weight:%1; color:#334155; border:none;").arg(weight));
    return l;
}

// The visible text and the stored value are kept apart: the first entry carries an empty value for
// the system default, the others their own printer name. Clearing first also drops a "(not found)"
// entry left by an earlier selectData().
void fillPrinters(QComboBox* combo)
{
    combo->clear();
    combo->addItem(QStringLiteral("System default printer"), QString());
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        combo->addItem(name, name);
}

// A stored printer that is no longer installed stays chosen, marked as missing, so the
// next save writes it back unchanged.
void selectData(QComboBox* combo, const QString& value)
{
    // The search goes by the stored value, not by the label, so the wording of the entries can
    // change without losing a saved choice.
    int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !value.isEmpty()) {
        // The suffix goes into the label alone. A stored "Bar" that is not installed shows as "Bar
        // (not found)" while currentData() still gives "Bar", which is what save() reads.
        combo->addItem(value + QStringLiteral(" (not found)"), value);
        index = combo->count() - 1;
    }
    // An empty value without a match leaves the index at -1, which becomes 0, the system default
    // entry.
    combo->setCurrentIndex(std::max(0, index));
}

// Unlike selectData(), an unknown value adds no entry: it selects the first one, and the next
// save() then stores that entry's mode. The first entry of a mode list is therefore its fallback,
// and reordering the list changes it.
void selectMode(QComboBox* combo, const QString& value)
{
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(std::max(0, index));
}

// The item has no owner until setItem() gives it to a table, which then deletes it when the cell
// is replaced or the row removed.
QTableWidgetItem* cell(const QString& text)
{
    return new QTableWidgetItem(text);
}

} // namespace

// Lays out the cards from top to bottom and wires the signals. The floor filter and the printer
// lists stay empty here, and save() would write whatever the controls hold, so reload() comes
// before either is used.
RestaurantSettingsPanel::RestaurantSettingsPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 14, 14);
    root->setSpacing(14);

    QVBoxLayout* floorsBody = nullptr;
    QFrame* floorsCard = card(&floorsBody, QStringLiteral("🏢"), QStringLiteral("Floors"),
                              QStringLiteral("Create the floors / halls of your restaurant (e.g. First Floor, VIP "
                                             "Floor). They appear as tabs when you press “Person” in the "
                                             "Restaurant POS."));
    m_floors = makeTable({QStringLiteral("Floor"), QStringLiteral("Order"), QStringLiteral("Tables")});
    m_floors->setObjectName(QStringLiteral("rstFloors"));
    // The lambda drops the row and column of the signal. The double click has already made that
    // row current, and editFloor() finds it from there.
    connect(m_floors, &QTableWidget::cellDoubleClicked, this, [this] { editFloor(); });
    floorsBody->addWidget(m_floors);
    auto* floorButtons = new QHBoxLayout;
    using Action = void (RestaurantSettingsPanel::*)();
    // Lets both button rows be built from a table of label, colour, object name and member
    // function. The texts are read as Latin-1, so a label with other characters would not come out
    // right in this form.
    struct Button
    {
        const char* text;
        const char* colour;
        const char* name;
        Action action;
    };
    const Button floorActions[] = {
        {"+ Add Floor", "#16A34A", "rstAddFloor", &RestaurantSettingsPanel::addFloor},
        {"Edit", "#2563EB", "rstEditFloor", &RestaurantSettingsPanel::editFloor},
        {"Delete", "#DC2626", "rstDeleteFloor", &RestaurantSettingsPanel::deleteFloor}};
    for (const Button& a : floorActions) {
        QPushButton* b = btn(QLatin1String(a.text), QLatin1String(a.colour));
        b->setObjectName(QLatin1String(a.name));
        // clicked() carries a checked flag; the actions take no argument, and Qt leaves it out.
        connect(b, &QPushButton::clicked, this, a.action);
        floorButtons->addWidget(b);
    }
    floorButtons->addStretch();
    floorsBody->addLayout(floorButtons);
    root->addWidget(floorsCard);

    QVBoxLayout* tablesBody = nullptr;
    QFrame* tablesCard = card(&tablesBody, QStringLiteral("🍽"), QStringLiteral("Tables"),
                              QStringLiteral("Add tables to a floor with their seat capacity. The POS shows Seat / "
                                             "Available for each table and blocks more persons than the free "
                                             "seats."));
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(rowLabel(QStringLiteral("Floor:"), 700));
    m_floorFilter = new QComboBox;
    m_floorFilter->setObjectName(QStringLiteral("rstFloorFilter"));
    m_floorFilter->setStyleSheet(kCombo);
    m_floorFilter->setMinimumWidth(220);
    filterRow->addWidget(m_floorFilter);
    filterRow->addStretch();
    tablesBody->addLayout(filterRow);
    m_tables = makeTable({QStringLiteral("Table"), QStringLiteral("Floor"), QStringLiteral("Seats"),
                          QStringLiteral("Order"), QStringLiteral("Now")});
    m_tables->setObjectName(QStringLiteral("rstTables"));
    connect(m_tables, &QTableWidget::cellDoubleClicked, this, [this] { editTable(); });
    // Replaces the lower minimum height set by makeTable().
    m_tables->setMinimumHeight(260);
    tablesBody->addWidget(m_tables);
    auto* tableButtons = new QHBoxLayout;
    const Button tableActions[] = {
        {"+ Add Table", "#16A34A", "rstAddTable", &RestaurantSettingsPanel::addTable},
        {"+ Add Many", "#0EA5A4", "rstAddManyTables", &RestaurantSettingsPanel::addManyTables},
        {"Edit", "#2563EB", "rstEditTable", &RestaurantSettingsPanel::editTable},
        {"Delete", "#DC2626", "rstDeleteTable", &RestaurantSettingsPanel::deleteTable}};
    for (const Button& a : tableActions) {
        QPushButton* b = btn(QLatin1String(a.text), QLatin1String(a.colour));
        b->setObjectName(QLatin1String(a.name));
        connect(b, &QPushButton::clicked, this, a.action);
        tableButtons->addWidget(b);
    }
    tableButtons->addStretch();
    tablesBody->addLayout(tableButtons);
    root->addWidget(tablesCard);
    // A change of the filter reads the tables again. showFloorFilter() blocks this signal while it
    // refills the combo, so the connection answers to a choice made on the page and not to a
    // rebuild.
    connect(m_floorFilter, &QComboBox::currentIndexChanged, this, &RestaurantSettingsPanel::reloadTables);

    QVBoxLayout* printBody = nullptr;
    QFrame* printCard = card(&printBody, QStringLiteral("🖨"), QStringLiteral("Token, Invoice & Seat rules"),
                             QStringLiteral("Token slip prints when you press Place Order. Invoice prints when you "
                                            "complete the order. Invoice paper (A4 / 80mm / 58mm) follows  Settings "
                                            "→ Shop & Invoice → Invoice type."));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setHorizontalSpacing(18);
    form->setVerticalSpacing(10);
    m_tokenMode = new QComboBox;
    m_tokenMode->setObjectName(QStringLiteral("rstTokenMode"));
    // "direct" stands first because selectMode() falls back to the first entry, and it is also the
    // default reloadPrinting() passes for this setting.
    m_tokenMode->addItem(QStringLiteral("Print directly (no dialog)"), QStringLiteral("direct"));
    m_tokenMode->addItem(QStringLiteral("Show preview first"), QStringLiteral("preview"));
    m_tokenMode->addItem(QStringLiteral("Do not print token"), QStringLiteral("off"));
    m_tokenPrinter = new QComboBox;
    m_tokenPrinter->setObjectName(QStringLiteral("rstTokenPrinter"));
    m_tokenItems = new QCheckBox(QStringLiteral("Print ordered items on the token"));
    m_tokenItems->setObjectName(QStringLiteral("rstTokenItems"));
    m_invoiceMode = new QComboBox;
    m_invoiceMode->setObjectName(QStringLiteral("rstInvoiceMode"));
    // Here "preview" comes first, again matching the default in reloadPrinting(); the order
    // differs from the token list on purpose of that fallback.
    m_invoiceMode->addItem(QStringLiteral("Show preview (then press Print)"), QStringLiteral("preview"));
    m_invoiceMode->addItem(QStringLiteral("Print directly (no dialog)"), QStringLiteral("direct"));
    m_invoiceMode->addItem(QStringLiteral("Do not print invoice"), QStringLiteral("off"));
    m_invoicePrinter = new QComboBox;
    m_invoicePrinter->setObjectName(QStringLiteral("rstInvoicePrinter"));
    m_enforceSeats = new QCheckBox(QStringLiteral("Do not allow more persons than the available seats of a table"));
    m_enforceSeats->setObjectName(QStringLiteral("rstEnforceSeats"));
    for (QComboBox* combo : {m_tokenMode, m_tokenPrinter, m_invoiceMode, m_invoicePrinter}) {
        combo->setStyleSheet(kCombo);
        combo->setMinimumWidth(280);
    }
    form->addRow(rowLabel(QStringLiteral("On Place Order")), m_tokenMode);
    form->addRow(rowLabel(QStringLiteral("Token printer")), m_tokenPrinter);
    form->addRow(rowLabel(QString()), m_tokenItems);
    form->addRow(rowLabel(QStringLiteral("On Complete Order")), m_invoiceMode);
    form->addRow(rowLabel(QStringLiteral("Invoice printer")), m_invoicePrinter);
    form->addRow(rowLabel(QString()), m_enforceSeats);
    printBody->addLayout(form);
    auto* saveRow = new QHBoxLayout;
    QPushButton* saveButton = btn(QStringLiteral("Save Restaurant Settings"), QStringLiteral("#16A34A"));
    saveButton->setObjectName(QStringLiteral("rstSaveSettings"));
    // save() shows nothing itself and reports through its result and `err`; the messages belong to
    // this button, so other callers can save without a dialog appearing.
    connect(saveButton, &QPushButton::clicked, this, [this] {
        QString err;
        if (save(&err))
            Dialogs::information(this, QStringLiteral("Restaurant"), QStringLiteral("Restaurant settings saved."));
        else
            Dialogs::warning(this, QStringLiteral("Restaurant"), err);
    });
    saveRow->addWidget(saveButton);
    saveRow->addStretch();
    printBody->addLayout(saveRow);
    root->addWidget(printCard);
    // Takes up the spare height so the cards keep their natural size at the top.
    root->addStretch();
}

RestaurantSettingsPanel::~RestaurantSettingsPanel() = default;

// The schema call comes first since both reloads read through the service. Printing choices not
// yet saved are replaced by the stored ones.
void RestaurantSettingsPanel::reload()
{
    RestaurantService::instance().ensureSchema();
    reloadLayout();
    reloadPrinting();
}

// Gathers the controls into key and value pairs and writes them in one transaction. On false the
// controls keep what was chosen, so the user can try again; `err` may be null.
bool RestaurantSettingsPanel::save(QString* err)
{
    RestaurantService& service = RestaurantService::instance();
    // Check boxes are stored as the texts "1" and "0"; reloadPrinting() compares token_show_items
    // with "1", so both ends have to use the same form.
    const auto flag = [](const QCheckBox* check) { return check->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("token_print_mode"), m_tokenMode->currentData().toString()},
        {QStringLiteral("token_printer"), m_tokenPrinter->currentData().toString()},
        {QStringLiteral("token_show_items"), flag(m_tokenItems)},
        {QStringLiteral("invoice_print_mode"), m_invoiceMode->currentData().toString()},
        {QStringLiteral("invoice_printer"), m_invoicePrinter->currentData().toString()},
        {QStringLiteral("enforce_seats"), flag(m_enforceSeats)},
    };
    // All six or none: a refused key leaves the stored settings as they were.
    TransactionGuard tx(service.db(), QStringLiteral("rst_settings_panel"));
    // Without a running transaction the writes would stand one by one, so nothing is written when
    // it could not be started.
    if (!tx.isActive()) {
        if (err)
            *err = tx.error();
        return false;
    }
    // The first refused key ends the loop and leaves without a commit; `err` is handed on to
    // setSetting() for the reason.
    for (const auto& [key, value] : values) {
        if (!service.setSetting(key, value, err))
            return false;
    }
    // The commit can fail after every key was accepted, so success is reported from here and not
    // from the loop.
    if (tx.commit())
        return true;
    if (err)
        *err = tx.error();
    return false;
}

// Refreshes floors, filter and tables together, as a change to one shows in the others: a new
// table alters its floor's count, and a renamed floor alters the filter and the Floor column.
void RestaurantSettingsPanel::reloadLayout()
{
    // One read of the floors and one of the tables feed all three lists: each read of the
    // tables works out their running orders.
    const RestaurantService& service = RestaurantService::instance();
    const QList<QVariantMap> floors = service.floors();
    // -1 asks for the tables of every floor. The full list is needed even with a filter set,
    // because the counts per floor are taken from it.
    const QList<QVariantMap> all = service.tables(-1);
    showFloors(floors, all);
    // The filter is rebuilt before it is read below. If floor 3 was chosen and has just been
    // deleted, the filter falls back to "All floors" with the value -1, and the tables shown then
    // match it.
    showFloorFilter(floors);
    const int chosen = m_floorFilter->currentData().toInt();
    QList<QVariantMap> shown;
    for (const QVariantMap& t : all) {
        // Floor ids start at 1, so a value below that stands for no filter.
        if (chosen < 1 || t.value(QStringLiteral("floor_id")).toInt() == chosen)
            shown.append(t);
    }
    showTables(floors, shown);
}

// Expects the unfiltered tables; a filtered list would show 0 for the floors left out.
void RestaurantSettingsPanel::showFloors(const QList<QVariantMap>& floors, const QList<QVariantMap>& tables)
{
    // Tables counted per floor from one read of the list.
    QHash<int, int> perFloor;
    // operator[] starts a missing floor at 0 before counting up. Tables without a floor id gather
    // under key 0.
    for (const QVariantMap& t : tables)
        ++perFloor[t.value(QStringLiteral("floor_id")).toInt()];
    // Rows left over from a longer list are removed with their items; the remaining cells are
    // replaced by setItem() below.
    m_floors->setRowCount(int(floors.size()));
    for (int r = 0; r < floors.size(); ++r) {
        const QVariantMap& f = floors.at(r);
        const int id = f.value(QStringLiteral("id")).toInt();
        QTableWidgetItem* name = cell(f.value(QStringLiteral("name")).toString());
        // The id rides on the name cell, where selectedId() looks for it. Moving the name to
        // another column means changing selectedId() and the readers of column 0 too.
        name->setData(Qt::UserRole, id);
        m_floors->setItem(r, 0, name);
        m_floors->setItem(r, 1, cell(QString::number(f.value(QStringLiteral("sort_order")).toInt())));
        // value() gives 0 for a floor without tables and adds no key to the hash.
        m_floors->setItem(r, 2, cell(QString::number(perFloor.value(id))));
    }
}

// Refills the filter while keeping the chosen floor. The choice is remembered by id and not by
// position, since floors may have been added, removed or reordered in between.
void RestaurantSettingsPanel::showFloorFilter(const QList<QVariantMap>& floors)
{
    const QVariant kept = m_floorFilter->currentData();
    // clear() and addItem() move the current index and would each set off reloadTables(), with its
    // own reads, on a half-filled list. The block lasts until the method returns and so covers the
    // final setCurrentIndex() as well.
    const QSignalBlocker block(m_floorFilter);
    m_floorFilter->clear();
    m_floorFilter->addItem(QStringLiteral("All floors"), -1);
    for (const QVariantMap& f : floors)
        m_floorFilter->addItem(f.value(QStringLiteral("name")).toString(), f.value(QStringLiteral("id")).toInt());
    // On the first fill the combo was empty and `kept` is invalid. That case and a floor that is
    // gone both give -1, which the next line turns into row 0, "All floors".
    const int index = kept.isValid() ? m_floorFilter->findData(kept) : -1;
    m_floorFilter->setCurrentIndex(std::max(0, index));
}

// The lighter refresh for a changed filter: it reads the chosen floor's tables and leaves the
// floor list and the filter alone.
void RestaurantSettingsPanel::reloadTables()
{
    const RestaurantService& service = RestaurantService::instance();
    const int chosen = m_floorFilter->currentData().toInt();
    // Values below 1, among them the 0 an empty combo gives, become the -1 that asks for all
    // floors.
    showTables(service.floors(), service.tables(chosen < 1 ? -1 : chosen));
}

// Shows the tables in the order given. The floors are needed for their names alone, as a table row
// is matched to its floor by floor_id.
void RestaurantSettingsPanel::showTables(const QList<QVariantMap>& floors, const QList<QVariantMap>& tables)
{
    QHash<int, QString> floorNames;
    for (const QVariantMap& f : floors)
        floorNames.insert(f.value(QStringLiteral("id")).toInt(), f.value(QStringLiteral("name")).toString());
    m_tables->setRowCount(int(tables.size()));
    for (int r = 0; r < tables.size(); ++r) {
        const QVariantMap& t = tables.at(r);
        QTableWidgetItem* name = cell(t.value(QStringLiteral("name")).toString());
        // Same arrangement as in the floor list: the id sits on column 0 for selectedId().
        name->setData(Qt::UserRole, t.value(QStringLiteral("id")).toInt());
        m_tables->setItem(r, 0, name);
        // A floor_id that is not among the given floors shows the dash text and not an empty cell.
        m_tables->setItem(r, 1, cell(floorNames.value(t.value(QStringLiteral("floor_id")).toInt(),
                                                      QStringLiteral("— no floor —"))));
        m_tables->setItem(r, 2, cell(QString::number(t.value(QStringLiteral("seats")).toInt())));
        m_tables->setItem(r, 3, cell(QString::number(t.value(QStringLiteral("sort_order")).toInt())));
        // Status, then occupied over seats: display_status "Free" with occupied 0 and seats 4
        // reads "Free (0/4)".
        m_tables->setItem(r, 4, cell(QStringLiteral("%1 (%2/%3)")
                                         .arg(t.value(QStringLiteral("display_status")).toString())
                                         .arg(t.value(QStringLiteral("occupied")).toInt())
                                         .arg(t.value(QStringLiteral("seats")).toInt())));
    }
}

// Puts the stored printing settings into the controls and discards unsaved choices.
void RestaurantSettingsPanel::reloadPrinting()
{
    const RestaurantService& service = RestaurantService::instance();
    // The printer lists are filled before the stored names are selected; the other way round
    // clear() would throw the selection away. Reading them on each reload also picks up printers
    // installed since.
    fillPrinters(m_tokenPrinter);
    fillPrinters(m_invoicePrinter);
    selectMode(m_tokenMode, service.setting(QStringLiteral("token_print_mode"), QStringLiteral("direct")));
    selectData(m_tokenPrinter, service.setting(QStringLiteral("token_printer")));
    // The default passed is "1", so item printing is meant to be on until it is switched off. A
    // stored value other than "1" leaves the box unticked.
    m_tokenItems->setChecked(service.setting(QStringLiteral("token_show_items"), QStringLiteral("1"))
                             == QLatin1String("1"));
    selectMode(m_invoiceMode, service.setting(QStringLiteral("invoice_print_mode"), QStringLiteral("preview")));
    selectData(m_invoicePrinter, service.setting(QStringLiteral("invoice_printer")));
    m_enforceSeats->setChecked(service.enforceSeats());
}

// Gives the id of the current row, or 0 when there is no current row or no item in its first cell.
// The callers take 0 or less as nothing selected.
int RestaurantSettingsPanel::selectedId(QTableWidget* table) const
{
    const int row = table->currentRow();
    const QTableWidgetItem* item = row >= 0 ? table->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

int RestaurantSettingsPanel::currentFloorId() const
{
    return selectedId(m_floors);
}

int RestaurantSettingsPanel::currentTableId() const
{
    return selectedId(m_tables);
}

// The common end of a save or delete: warn on refusal, refresh on success. `err` must stay a
// reference. Callers write the service call and `err` in one argument list, whose evaluation order
// is not fixed; a copy could be taken before the service has filled in its message.
bool RestaurantSettingsPanel::stored(bool ok, const QString& err, const QString& title)
{
    if (!ok) {
        Dialogs::warning(this, title, err);
        return false;
    }
    // After a refusal the lists are left as they are, so the selection survives; after a change
    // they are read again from the service.
    reloadLayout();
    return true;
}

// `data` goes in as the starting values and comes out with the edited ones. It is written after
// Save alone, so a cancelled dialog leaves it untouched, and keys the form does not show, such as
// id, pass through.
bool RestaurantSettingsPanel::floorDialog(const QString& title, QVariantMap& data)
{
    // A missing id reads as 0, so a map without one means a new floor.
    const bool adding = data.value(QStringLiteral("id")).toInt() < 1;
    // The dialog lives on the stack and owns its fields, so their values have to be copied into
    // `data` before this method returns.
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstFloorDialog"));
    dlg.setWindowTitle(title);
    dlg.setMinimumWidth(340);
    auto* grid = new QGridLayout(&dlg);
    auto* name = new QLineEdit(&dlg);
    name->setObjectName(QStringLiteral("rstFloorName"));
    name->setMinimumHeight(32);
    if (adding)
        name->setPlaceholderText(QStringLiteral("e.g. First Floor, VIP Floor, Rooftop"));
    name->setText(data.value(QStringLiteral("name")).toString());
    auto* order = new QSpinBox(&dlg);
    order->setObjectName(QStringLiteral("rstFloorOrder"));
    // Set before the value: a new QSpinBox goes up to 99, and a stored order of 150 would be cut
    // to 99 if the value came first.
    order->setRange(0, 999);
    order->setValue(data.value(QStringLiteral("sort_order")).toInt());
    grid->addWidget(new QLabel(QStringLiteral("Floor name *"), &dlg), 0, 0);
    grid->addWidget(name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Order"), &dlg), 1, 0);
    grid->addWidget(order, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    grid->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    // Spaces around the name are dropped. An empty name is not held back here and goes to the
    // service like any other.
    data.insert(QStringLiteral("name"), name->text().trimmed());
    data.insert(QStringLiteral("sort_order"), order->value());
    data.insert(QStringLiteral("active"), 1);
    return true;
}

void RestaurantSettingsPanel::addFloor()
{
    // Proposes a place at the end: with three floors the new one starts at 4. It is a suggestion
    // the user can change, and nothing here keeps two floors from sharing a number.
    QVariantMap data{{QStringLiteral("sort_order"), int(RestaurantService::instance().floors().size()) + 1}};
    if (!floorDialog(QStringLiteral("Add Floor"), data))
        return;
    QString err;
    stored(RestaurantService::instance().saveFloor(data, &err), err, QStringLiteral("Floor"));
}

// Also reached by a double click. The starting values are taken from the cells of the row, so
// showFloors() must keep the name in column 0 and the order in column 1 as plain text.
void RestaurantSettingsPanel::editFloor()
{
    const int id = currentFloorId();
    if (id <= 0) {
        Dialogs::information(this, QStringLiteral("Floor"), QStringLiteral("Select a floor first."));
        return;
    }
    const int row = m_floors->currentRow();
    // The id makes this an edit of the stored floor and not a new one. The order is held to 0 to
    // 999, the range of the dialog's spin box.
    QVariantMap data{{QStringLiteral("id"), id},
                     {QStringLiteral("name"), m_floors->item(row, 0)->text()},
                     {QStringLiteral("sort_order"), std::clamp(m_floors->item(row, 1)->text().toInt(), 0, 999)}};
    if (!floorDialog(QStringLiteral("Edit Floor"), data))
        return;
    QString err;
    stored(RestaurantService::instance().saveFloor(data, &err), err, QStringLiteral("Floor"));
}

void RestaurantSettingsPanel::deleteFloor()
{
    const int id = currentFloorId();
    if (id <= 0) {
        Dialogs::information(this, QStringLiteral("Floor"), QStringLiteral("Select a floor first."));
        return;
    }
    // The row has an item in column 0 here, because the id above was read from it.
    const QString name = m_floors->item(m_floors->currentRow(), 0)->text();
    // An answer other than Yes, closing the box included, deletes nothing.
    if (Dialogs::question(this, QStringLiteral("Delete floor"),
                          QStringLiteral("Delete floor \u201C%1\u201D and all its tables?").arg(name))
        != QMessageBox::Yes)
        return;
    QString err;
    stored(RestaurantService::instance().deleteFloor(id, &err), err, QStringLiteral("Floor"));
}

// Works like floorDialog(): `data` is both input and result and is changed after Save alone. The
// floors are read from the service when the dialog opens, so a floor just added can be chosen.
bool RestaurantSettingsPanel::tableDialog(const QString& title, QVariantMap& data)
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstTableDialog"));
    dlg.setWindowTitle(title);
    dlg.setMinimumWidth(360);
    auto* grid = new QGridLayout(&dlg);
    auto* floor = new QComboBox(&dlg);
    floor->setObjectName(QStringLiteral("rstTableFloor"));
    for (const QVariantMap& f : RestaurantService::instance().floors())
        floor->addItem(f.value(QStringLiteral("name")).toString(), f.value(QStringLiteral("id")).toInt());
    // Keeps the combo from being empty: with no floors its single entry stores floor_id 0.
    // addTable() turns the user away earlier in that case, so it is editTable() that can lead
    // here.
    if (floor->count() == 0)
        floor->addItem(QStringLiteral("\u2014 no floor \u2014"), 0);
    const int filtered = m_floorFilter->currentData().toInt();
    // An edited table keeps its own floor whatever the filter says; a new one takes the filtered
    // floor. With floor_id 2 in `data` and the filter on 5, floor 2 is chosen; without floor_id it
    // is 5. Under "All floors" the result is -1, which matches no floor and ends at the first
    // entry below.
    const int preferred = data.contains(QStringLiteral("floor_id")) ? data.value(QStringLiteral("floor_id")).toInt()
                          : filtered >= 1                           ? filtered
                                                                    : -1;
    floor->setCurrentIndex(std::max(0, floor->findData(preferred)));
    auto* name = new QLineEdit(&dlg);
    name->setObjectName(QStringLiteral("rstTableName"));
    name->setMinimumHeight(32);
    name->setPlaceholderText(QStringLiteral("e.g. 1, 2, A1, VIP-1, Family"));
    name->setText(data.value(QStringLiteral("name")).toString());
    auto* seats = new QSpinBox(&dlg);
    seats->setObjectName(QStringLiteral("rstTableSeats"));
    // The range goes in before the value, or 150 seats would be cut to the spin box's initial
    // limit of 99.
    seats->setRange(1, 200);
    // contains() tells a new table, which gets 4 seats, from a stored number; a number outside 1
    // to 200 is pulled to the nearer end by the spin box.
    seats->setValue(data.contains(QStringLiteral("seats")) ? data.value(QStringLiteral("seats")).toInt() : 4);
    auto* order = new QSpinBox(&dlg);
    order->setObjectName(QStringLiteral("rstTableOrder"));
    order->setRange(0, 9999);
    order->setValue(data.value(QStringLiteral("sort_order")).toInt());
    const QList<std::pair<QString, QWidget*>> form{{QStringLiteral("Floor *"), floor},
                                                   {QStringLiteral("Table name *"), name},
                                                   {QStringLiteral("Seats *"), seats},
                                                   {QStringLiteral("Order"), order}};
    for (int r = 0; r < form.size(); ++r) {
        grid->addWidget(new QLabel(form.at(r).first, &dlg), r, 0);
        grid->addWidget(form.at(r).second, r, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    // The row after the last field, across both columns. It follows the size of the list above, so
    // a field can be added there without touching this line.
    grid->addWidget(buttons, int(form.size()), 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    data.insert(QStringLiteral("floor_id"), floor->currentData().toInt());
    data.insert(QStringLiteral("name"), name->text().trimmed());
    data.insert(QStringLiteral("seats"), seats->value());
    data.insert(QStringLiteral("sort_order"), order->value());
    data.insert(QStringLiteral("active"), 1);
    return true;
}

// Asks for a floor first, so that a new table has one to belong to.
void RestaurantSettingsPanel::addTable()
{
    RestaurantService& service = RestaurantService::instance();
    if (service.floors().isEmpty()) {
        Dialogs::information(this, QStringLiteral("Table"), QStringLiteral("Please add a floor first."));
        return;
    }
    // No id and no floor_id: the dialog then takes the floor from the filter. The order proposed
    // is one past the number of tables on all floors.
    QVariantMap data{{QStringLiteral("sort_order"), int(service.tables(-1).size()) + 1}};
    if (!tableDialog(QStringLiteral("Add Table"), data))
        return;
    QString err;
    stored(service.saveTable(data, &err), err, QStringLiteral("Table"));
}

// Tables "<prefix><n>" from the first free number on: names the floor already has are
// passed over, so a second run adds after the first.
void RestaurantSettingsPanel::addManyTables()
{
    // The dialog below makes its own form and does not share tableDialog(), since it describes a
    // run of tables and not one record.
    RestaurantService& service = RestaurantService::instance();
    const QList<QVariantMap> floors = service.floors();
    if (floors.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Table"), QStringLiteral("Please add a floor first."));
        return;
    }
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("rstAddManyDialog"));
    dlg.setWindowTitle(QStringLiteral("Add Many Tables"));
    dlg.setMinimumWidth(380);
    auto* grid = new QGridLayout(&dlg);
    auto* floor = new QComboBox(&dlg);
    floor->setObjectName(QStringLiteral("rstManyFloor"));
    for (const QVariantMap& f : floors)
        floor->addItem(f.value(QStringLiteral("name")).toString(), f.value(QStringLiteral("id")).toInt());
    // "All floors" has the value -1, which no entry here carries, so the first floor is chosen.
    floor->setCurrentIndex(std::max(0, floor->findData(m_floorFilter->currentData())));
    auto* prefix = new QLineEdit(&dlg);
    prefix->setObjectName(QStringLiteral("rstManyPrefix"));
    prefix->setPlaceholderText(QStringLiteral("e.g. T  \u2192  T1, T2, T3 \u2026"));
    // Captures the dialog by reference and makes it the owner of each box; the range is set before
    // the value for the same reason as in the other dialogs.
    auto spin = [&dlg](const char* name, int low, int high, int value) {
        auto* box = new QSpinBox(&dlg);
        box->setObjectName(QLatin1String(name));
        box->setRange(low, high);
        box->setValue(value);
        return box;
    };
    // Start number 0 is allowed. The count is capped at 100 per run, which also bounds the number
    // of separate saves in the loop below.
    QSpinBox* start = spin("rstManyStart", 0, 9999, 1);
    QSpinBox* count = spin("rstManyCount", 1, 100, 10);
    QSpinBox* seats = spin("rstManySeats", 1, 200, 4);
    const QList<std::pair<QString, QWidget*>> rowsOfForm{{QStringLiteral("Floor *"), floor},
                                                         {QStringLiteral("Name prefix"), prefix},
                                                         {QStringLiteral("Start number"), start},
                                                         {QStringLiteral("How many tables"), count},
                                                         {QStringLiteral("Seats each"), seats}};
    for (int r = 0; r < rowsOfForm.size(); ++r) {
        grid->addWidget(new QLabel(rowsOfForm.at(r).first, &dlg), r, 0);
        grid->addWidget(rowsOfForm.at(r).second, r, 1);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    grid->addWidget(buttons, int(rowsOfForm.size()), 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;

    // The fields can still be read after the dialog has closed, because `dlg` exists until the
    // method ends; the loop relies on this for the count, start number and seats.
    const int floorId = floor->currentData().toInt();
    // The prefix may be empty, in which case the names are bare numbers such as "1" and "2".
    const QString stem = prefix->text().trimmed();
    // Counted once before the loop so the new tables sort after the existing number: with 12
    // tables the first gets order 13, the second 14. A skipped name leaves its number unused.
    const int base = int(service.tables(-1).size());
    int added = 0;
    int skipped = 0;
    // A name the floor already has is refused by the service and skipped; the rest go on.
    for (int i = 0; i < count->value(); ++i) {
        // The numbers tried are fixed by start and count, and a skipped one is not made up for:
        // prefix T, start 1 and count 10 with T1 to T3 taken adds T4 to T10, so 7 added and 3
        // skipped. There is no transaction around the loop, so tables saved before a refusal stay.
        if (service.saveTable({{QStringLiteral("floor_id"), floorId},
                               {QStringLiteral("name"), stem + QString::number(start->value() + i)},
                               {QStringLiteral("seats"), seats->value()},
                               {QStringLiteral("sort_order"), base + i + 1},
                               {QStringLiteral("active"), 1}}))
            ++added;
        else
            ++skipped;
    }
    // Once for the whole run, and also when nothing was added. stored() does not fit here, as one
    // run can hold both successes and refusals.
    reloadLayout();
    Dialogs::information(this, QStringLiteral("Tables"),
                         QStringLiteral("%1 table(s) added.%2")
                             .arg(added)
                             .arg(skipped == 0 ? QString()
                                               : QStringLiteral("\n%1 skipped (name already exists on that floor).")
                                                     .arg(skipped)));
}

// Also reached by a double click. The record is read afresh by id, unlike in editFloor(), because
// the list shows the floor as a name and the occupancy as text, while the dialog needs floor_id.
void RestaurantSettingsPanel::editTable()
{
    const int id = currentTableId();
    if (id <= 0) {
        Dialogs::information(this, QStringLiteral("Table"), QStringLiteral("Select a table first."));
        return;
    }
    RestaurantService& service = RestaurantService::instance();
    QVariantMap data = service.tableById(id);
    // The floor's name is not part of what is edited; the dialog sets the floor through floor_id,
    // and an old name left in the map would no longer fit after a move.
    data.remove(QStringLiteral("floor_name"));
    if (!tableDialog(QStringLiteral("Edit Table"), data))
        return;
    // Written last and from the selected row, so the save is tied to that table whatever the map
    // held before.
    data.insert(QStringLiteral("id"), id);
    QString err;
    stored(service.saveTable(data, &err), err, QStringLiteral("Table"));
}

// Follows deleteFloor(): the id is fixed before the question is asked, and the same id is used for
// the delete afterwards.
void RestaurantSettingsPanel::deleteTable()
{
    const int id = currentTableId();
    if (id <= 0) {
        Dialogs::information(this, QStringLiteral("Table"), QStringLiteral("Select a table first."));
        return;
    }
    const QString name = m_tables->item(m_tables->currentRow(), 0)->text();
    if (Dialogs::question(this, QStringLiteral("Delete table"), QStringLiteral("Delete table \u201C%1\u201D?").arg(name))
        != QMessageBox::Yes)
        return;
    QString err;
    // A refusal by the service shows its message and leaves the list as it was; a success also
    // brings the floor's table count up to date.
    stored(RestaurantService::instance().deleteTable(id, &err), err, QStringLiteral("Table"));
}

} // namespace Restaurant
