/*
 * Builds the lines table of the manufacturing dialogs, their scrolling body and the entry bar that
 * feeds the table. In the bar, picked or typed text is resolved to a material code, the material's
 * unit, cost and stock are shown, and Add passes the line to mfgAddLine. The bar's handlers share
 * one MfgBarState, whose material cache is filled by the picker's look-ups and by codes read on
 * demand. The table's cells hold the figures as text, read back through mfgCellNumber. mfgAddLine
 * keeps the table's signals quiet, so the sums have to be refreshed after it, which the bar leaves
 * to the caller's recalc callback.
 */
#include "pages/manufacturing/mfglineentry.h"

#include "pages/manufacturing/mfgoutputkit.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgpicks.h"
#include "data/manufacturing/mfgstock.h"
#include "pages/shared/partypicker.h"
#include "pages/manufacturing/mfgkit.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// %1 takes the path of the drop-down arrow image, filled in by mfgMakeEntryBar. The selectors
// depend on the object names set there (entryBar, barTitle, barTotal, barInfo, barAdd), so a
// renamed widget loses its look.
constexpr char kMfgBarStyle[] =
    "QFrame#entryBar { background: #F8FAFC; border: 1px dashed #93C5FD; border-radius: 12px; }"
    "QFrame#entryBar QLabel { background: transparent; border: none; color: #475569; font-size: 12px; "
    "font-weight: 600; }"
    "QFrame#entryBar QLabel#barTitle { color: #1D4ED8; font-size: 14px; font-weight: 800; }"
    "QFrame#entryBar QLabel#barTotal { color: #0F172A; font-size: 14px; font-weight: 800; }"
    "QFrame#entryBar QLabel#barInfo { color: #64748B; font-weight: 500; }"
    "QFrame#entryBar QComboBox, QFrame#entryBar QDoubleSpinBox { background: white; border: 1px solid #CBD5E1; "
    "border-radius: 8px; padding: 0 10px; min-height: 36px; max-height: 36px; font-size: 13px; color: #0F172A; }"
    "QFrame#entryBar QComboBox:focus, QFrame#entryBar QDoubleSpinBox:focus { border: 1px solid #2563EB; }"
    "QFrame#entryBar QComboBox { padding-right: 32px; }"
    "QFrame#entryBar QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
    "width: 30px; border: none; background: transparent; }"
    "QFrame#entryBar QComboBox::down-arrow { image: url(%1); width: 14px; height: 14px; }"
    "QFrame#entryBar QPushButton#barAdd { background: #2563EB; color: white; border: none; border-radius: 8px; "
    "min-height: 36px; max-height: 36px; padding: 0 22px; font-size: 13px; font-weight: 700; }"
    "QFrame#entryBar QPushButton#barAdd:hover { background: #1D4ED8; }"
    "QFrame#entryBar QPushButton#barAdd:disabled { background: #94A3B8; }";

// Appended after kMfgBarStyle, not used instead of it: rules with the same selectors win by coming
// later, and whatever is not named here, such as the title, the drop-down arrow and the hover
// colour, stays as the first sheet has it. It joins after the arrow path is filled in, so a
// placeholder added here would stay unfilled.
constexpr char kMfgStackedBarStyle[] =
    "QFrame#entryBar { background: white; border: 1px solid #DBEAFE; border-radius: 14px; }"
    "QFrame#entryBar QComboBox, QFrame#entryBar QDoubleSpinBox { background: #F8FAFC; border: 1px solid #CBD5E1; "
    "border-radius: 10px; min-height: 44px; max-height: 44px; font-size: 14px; }"
    "QFrame#entryBar QComboBox:focus, QFrame#entryBar QDoubleSpinBox:focus { background: white; "
    "border: 2px solid #2563EB; }"
    "QFrame#entryBar QPushButton#barAdd { min-height: 44px; max-height: 44px; border-radius: 10px; font-size: 14px; "
    "padding: 0 28px; }"
    "QFrame#entryBar QLabel#barTotal { color: #166534; font-size: 18px; font-weight: 800; }";

// Makes a cell without placing it; the caller hands it to setItem(), which takes ownership. A new
// item is editable by default, so the flag has to be cleared explicitly for the cells the user
// must not change.
QTableWidgetItem* mfgLineItem(const QString& text, bool editable, bool right)
{
    auto* item = new QTableWidgetItem(text);
    Qt::ItemFlags flags = item->flags();
    if (editable)
        flags |= Qt::ItemIsEditable;
    else
        flags &= ~Qt::ItemIsEditable;
    item->setFlags(flags);
    if (right)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// What the bar's handlers share for as long as the last of them lives.
struct MfgBarState
{
    // The materials the picker offered or the bar read so far, by code.
    QMap<QString, MfgMat> materials;
    // Must be set before the first look-up, because the costs cached in `materials` are worked out
    // with it.
    bool forPurchase = false;
    // The widgets belong to the bar, not to this state; the pointers are good for as long as the
    // bar exists.
    QComboBox* combo = nullptr;
    QDoubleSpinBox* qty = nullptr;
    QDoubleSpinBox* price = nullptr;
    QLabel* unit = nullptr;
    QLabel* total = nullptr;
    QLabel* info = nullptr;
};

// Labels are both built and taken apart with this text, so the two stay in step only while they
// share it. Trimmed, it is the single dot character that mfgResolve searches for.
const QString kMfgPickSeparator = QStringLiteral("   ·   ");

// The material as the bar lists it. Its cost is what a purchase is offered: the purchase
// price, else the price the material was created at; a recipe or a run falls back on the
// purchase price when nothing is in stock (mfgOfferedCost).
MfgMat mfgMatOf(const MfgPicks::Material& m, bool forPurchase)
{
    // With a purchase price of 0 and an average cost of 12.5, a purchase gets 12.5 while a recipe
    // gets 0 and relies on mfgOfferedCost to find a stock cost. The test is written as "not above
    // 0", so a negative price falls back as well.
    MfgMat out;
    out.code = m.code;
    out.name = m.name;
    out.unit = m.unit;
    out.cost = forPurchase && !(m.purchasePrice > 0.0) ? m.averageCost : m.purchasePrice;
    return out;
}

// The cost the bar offers for a picked material. A recipe or a run is offered the moving
// average of the manufacturing branch's stock, the cost the material leaves the stock at
// when a production issues it (the material's own average column is only its price when it
// was created); a purchase its purchase price.
double mfgOfferedCost(const MfgBarState& s, const MfgMat& m)
{
    if (s.forPurchase)
        return m.cost;
    // Read anew on each call, not cached with the material, so stock movements made while the
    // dialog is open show at the next pick. With a held average of 14.2 and a purchase price of 12
    // the bar offers 14.2; with a held average of 0 it offers 12.
    const double held = MfgStock::movingAverageCost(DatabaseManager::instance().database(), m.code,
                                                    MfgKit::manufacturingBranch(false));
    return held > 0.0 ? held : m.cost;
}

// The material with this code as the bar offers it, read once; an empty code for none.
MfgMat mfgBarMaterial(MfgBarState& s, const QString& code)
{
    // A code that no material has is not remembered, so it is read again each time it is asked
    // for. A found one stays in the cache until the picker's look-up reads the material again and
    // replaces it.
    const auto found = s.materials.constFind(code);
    if (found != s.materials.constEnd())
        return found.value();
    const MfgPicks::Material m = MfgPicks::material(code);
    if (m.code.isEmpty())
        return MfgMat();
    const MfgMat mat = mfgMatOf(m, s.forPurchase);
    s.materials.insert(mat.code, mat);
    return mat;
}

// The code the combo's text names, or empty: an entry's whole text, a material's code as
// typed, or the one material's whole name in any case.
QString mfgResolve(MfgBarState& s)
{
    const QString text = s.combo->currentText().trimmed();
    if (text.isEmpty())
        return QString();
    // In an editable combo the current index can still point at an earlier entry while the user
    // has typed something else, so the index counts only when its text equals what the box shows.
    const int current = s.combo->currentIndex();
    if (current >= 0 && s.combo->itemText(current) == text)
        return s.combo->itemData(current).toString();
    // Catches an entry typed in full, or in another case, without being picked from the list.
    for (int i = 0; i < s.combo->count(); ++i) {
        if (s.combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return s.combo->itemData(i).toString();
    }
    if (!mfgBarMaterial(s, text).code.isEmpty())
        return text;
    // An entry's text for a material beyond the page the box lists.
    const qsizetype at = text.lastIndexOf(kMfgPickSeparator.trimmed());
    // "Sugar   ·   RM-7" has its dot at position 8, and the rest after it trims to "RM-7".
    // Searching from the end lets a name contain a dot of its own. A dot at position 0 has no name
    // before it and is passed over.
    if (at > 0) {
        const QString code = text.mid(at + 1).trimmed();
        const MfgMat m = mfgBarMaterial(s, code);
        // The label is rebuilt from the material found and compared whole, so "Salt   ·   RM-7" is
        // not taken for the sugar that owns the code.
        if (!m.code.isEmpty() && (m.name + kMfgPickSeparator + m.code).compare(text, Qt::CaseInsensitive) == 0)
            return m.code;
    }
    // Two results are enough to tell a unique name from a shared one. With none or two the text
    // stays unresolved, so the user has to choose instead of getting an arbitrary material.
    const QList<MfgPicks::Material> named = MfgPicks::materialsNamed(text, 2);
    if (named.size() != 1)
        return QString();
    const MfgMat m = mfgMatOf(named.first(), s.forPurchase);
    // Cached here so that the caller's following mfgBarMaterial call finds it without another
    // read.
    s.materials.insert(m.code, m);
    return m.code;
}

void mfgUpdateBarTotal(const MfgBarState& s)
{
    // Multiplies the boxes' current values and leaves the rounding to the formatting: 2.5 at 40
    // gives 100 with two decimals.
    s.total->setText(UiStyle::moneyOrZero(s.qty->value() * s.price->value(), 2));
}

} // namespace

void mfgSetupLinesTable(QTableWidget* table, const QString& priceHeader)
{
    if (!table)
        return;
    // The columns must exist before the labels are set, since labels beyond the column count are
    // dropped. The label order has to follow MfgLineColumn, which the other functions index by.
    table->setColumnCount(6);
    table->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Material"), QStringLiteral("Qty"),
                                      QStringLiteral("Unit"), priceHeader, QStringLiteral("Line Total")});
    QHeaderView* header = table->horizontalHeader();
    // Sets the mode of all columns, so the name column's own mode has to come after it or it would
    // be overwritten.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(MfgLineName, QHeaderView::Stretch);
    header->setMinimumSectionSize(90);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(38);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    // These triggers hold for the whole table; which cells really open an editor is decided by the
    // item flags from mfgLineItem.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed);
}

void mfgAddLine(QTableWidget* table, const QString& code, const QString& name, double qty, const QString& unit,
                double price, bool merge)
{
    if (!table)
        return;
    // Blocks the table's own signals, such as cellChanged, for the rest of the function. The
    // model's signals still reach the view, so the new text is painted.
    const QSignalBlocker quiet(table);
    if (merge) {
        // The newer price replaces the old one for the whole quantity; it is not averaged. A line
        // of 2 at 10 merged with 3 at 12 becomes 5.000 at 12.0000. Its Line Total cell is not
        // written here and still reads 20.00 until mfgRecalcLines makes it 60.00.
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* codeItem = table->item(row, MfgLineCode);
            if (!codeItem || codeItem->text() != code)
                continue;
            if (QTableWidgetItem* q = table->item(row, MfgLineQty))
                q->setText(mfgFixed(mfgCellNumber(table, row, MfgLineQty) + qty, 3));
            if (QTableWidgetItem* p = table->item(row, MfgLinePrice))
                p->setText(mfgFixed(price, 4));
            return;
        }
    }
    // Taken before the insertion, the row count is the index of the new last row.
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, MfgLineCode, mfgLineItem(code, false, false));
    table->setItem(row, MfgLineName, mfgLineItem(name, false, false));
    table->setItem(row, MfgLineQty, mfgLineItem(mfgFixed(qty, 3), true, true));
    table->setItem(row, MfgLineUnit, mfgLineItem(unit, false, false));
    table->setItem(row, MfgLinePrice, mfgLineItem(mfgFixed(price, 4), true, true));
    table->setItem(row, MfgLineTotal, mfgLineItem(mfgFixed(qty * price, 2), false, true));
}

double mfgCellNumber(QTableWidget* table, int row, int column)
{
    // A null table, a cell without an item and unreadable text all give 0, so callers need no
    // checks of their own.
    const QTableWidgetItem* item = table ? table->item(row, column) : nullptr;
    if (!item)
        return 0.0;
    bool ok = false;
    const double value = item->text().trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

double mfgRecalcLines(QTableWidget* table)
{
    if (!table)
        return 0.0;
    // The rewriting below would otherwise send a change signal for the cells it touches, and a
    // caller that recalculates on such signals would be called again from inside this loop.
    const QSignalBlocker quiet(table);
    double sum = 0.0;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* qtyItem = table->item(row, MfgLineQty);
        QTableWidgetItem* priceItem = table->item(row, MfgLinePrice);
        // A row that lacks its quantity or price item is left as it is and adds nothing to the
        // sum.
        if (!qtyItem || !priceItem)
            continue;
        const double qty = mfgCellNumber(table, row, MfgLineQty);
        const double price = mfgCellNumber(table, row, MfgLinePrice);
        qtyItem->setText(mfgFixed(qty, 3));
        priceItem->setText(mfgFixed(price, 4));
        QTableWidgetItem* totalItem = table->item(row, MfgLineTotal);
        // The table takes ownership of the new item, which is read-only like the total cells
        // mfgAddLine makes.
        if (!totalItem) {
            totalItem = mfgLineItem(QString(), false, true);
            table->setItem(row, MfgLineTotal, totalItem);
        }
        totalItem->setText(mfgFixed(qty * price, 2));
        // The unrounded product is summed. Three lines of 1.000 at 0.3333 each show 0.33, yet the
        // result is 0.9999 and not 0.99.
        sum += qty * price;
    }
    return sum;
}

QVBoxLayout* mfgScrollContent(QDialog* dialog, QVBoxLayout** outer)
{
    // Installs itself as the dialog's layout, so the dialog must not have one yet.
    auto* top = new QVBoxLayout(dialog);
    top->setContentsMargins(18, 18, 18, 16);
    top->setSpacing(12);
    if (outer)
        *outer = top;
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("mfgDialogScroll"));
    // Lets the content follow the width of the area, which is why the horizontal bar can be off;
    // content whose minimum width is larger than the area is cut off at the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea{background:transparent;border:none;}QScrollArea > QWidget > QWidget{background:transparent;}"));
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    // The 8 px on the right keep the fields clear of the vertical scroll bar.
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(12);
    // The layout is already on the content widget at this point, as QScrollArea requires; one
    // added after setWidget() would leave the content invisible. The scroll area now owns the
    // widget.
    scroll->setWidget(content);
    // The stretch gives the scroll area all spare height, so what the caller adds to *outer
    // afterwards stays below it at its own height.
    top->addWidget(scroll, 1);
    return layout;
}

QString mfgMatName(const QString& code)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT name FROM mfg_raw_materials WHERE code=?"));
    q.addBindValue(code);
    // A failed query, no matching row and an empty name all end in the code, so the caller always
    // has something to show. Each call runs its own query.
    if (q.exec() && q.next() && !q.value(0).toString().isEmpty())
        return q.value(0).toString();
    return code;
}

// Creates the widgets, fills the picker, lays everything out and connects the handlers last, so
// the set-up itself triggers none of them. `lines`, and whatever `stockFn` and `recalc` refer to,
// must stay valid as long as the bar can be used. Both functions may be empty: stock then shows as
// 0 and nothing is recalculated after an addition.
QFrame* mfgMakeEntryBar(QWidget* parent, QTableWidget* lines, bool forPurchase,
                        const std::function<double(const QString&)>& stockFn, const std::function<void()>& recalc,
                        bool stacked)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("entryBar"));
    // Style sheets treat a backslash as an escape, so the path is given forward slashes before it
    // goes into url().
    QString style = QString::fromLatin1(kMfgBarStyle).arg(MfgKit::chevronIconPath().replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (stacked)
        style += QLatin1String(kMfgStackedBarStyle);
    bar->setStyleSheet(style);
    auto* layout = new QVBoxLayout(bar);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    auto* title = new QLabel(forPurchase ? QStringLiteral("+  Add Material to Purchase")
                                         : QStringLiteral("+  Add Ingredient to Recipe"),
                             bar);
    title->setObjectName(QStringLiteral("barTitle"));
    layout->addWidget(title);

    // The handlers run long after this function has returned, so they capture the shared pointer
    // by value. The reference `s` is for the building code here and must not be captured.
    auto state = std::make_shared<MfgBarState>();
    MfgBarState& s = *state;
    s.combo = new QComboBox(bar);
    s.combo->setObjectName(QStringLiteral("barMaterial"));
    s.combo->setEditable(true);
    // Without this, Enter in the editable box would add the typed text to the list as an entry of
    // its own, one with no material code.
    s.combo->setInsertPolicy(QComboBox::NoInsert);
    s.combo->setMaxVisibleItems(14);
    if (!stacked)
        s.combo->setMinimumWidth(320);
    // The box lists a page of the materials and each keystroke reads a page of those that
    // hold the text (MfgPicks): a shop with thousands of materials opens the dialog as fast
    // as one with ten.
    s.forPurchase = forPurchase;
    PartyPicker::Lookup lookup;
    lookup.idKey = QStringLiteral("code");
    // Besides turning a material into the picker's record, this caches it, so that picking a
    // listed entry needs no second read for its name, unit and price. The "code" key has to match
    // lookup.idKey, and "label" is what the picker's text function reads.
    const auto record = [state](const MfgPicks::Material& m) {
        const MfgMat mat = mfgMatOf(m, state->forPurchase);
        state->materials.insert(mat.code, mat);
        return QVariantMap{{QStringLiteral("code"), mat.code},
                           {QStringLiteral("label"), mat.name + kMfgPickSeparator + mat.code}};
    };
    lookup.page = [record](const QString& text, int rows) {
        QList<QVariantMap> out;
        for (const MfgPicks::Material& m : MfgPicks::materials(text, rows))
            out.append(record(m));
        return out;
    };
    // An empty map says that no material has this code.
    lookup.one = [record](const QString& code) {
        const MfgPicks::Material m = MfgPicks::material(code);
        return m.code.isEmpty() ? QVariantMap() : record(m);
    };
    // Sizes the box by the 24 characters set next instead of by its longest entry, so long
    // material names do not widen the dialog.
    s.combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    s.combo->setMinimumContentsLength(24);
    auto* picker = new PartyPicker(
        s.combo, {}, lookup, [](const QVariantMap& m) { return m.value(QStringLiteral("label")).toString(); },
        PartyPicker::UnknownText::Keep);
    picker->completer()->setMaxVisibleItems(14);
    // Filling a combo can make its first entry current, so the selection and text are cleared
    // afterwards; otherwise the bar could open with a material nobody chose.
    picker->reload();
    // Rows of one height are laid out without measuring each.
    if (auto* list = qobject_cast<QListView*>(s.combo->view()))
        list->setUniformItemSizes(true);
    s.combo->setCurrentIndex(-1);
    s.combo->clearEditText();
    s.combo->lineEdit()->setPlaceholderText(QStringLiteral("Type to search material name or code…"));

    s.qty = new QDoubleSpinBox(bar);
    s.qty->setObjectName(QStringLiteral("barQty"));
    // The lower limit is one step of the third decimal, so the box cannot be set to a quantity of
    // zero.
    s.qty->setRange(0.001, 1000000000.0);
    s.qty->setDecimals(3);
    s.qty->setValue(1.0);
    s.qty->setGroupSeparatorShown(false);
    s.price = new UiStyle::ZeroAwareDoubleSpinBox(bar);
    s.price->setObjectName(QStringLiteral("barPrice"));
    s.price->setRange(0.0, 1000000000.0);
    s.price->setDecimals(stacked ? 2 : 4);
    s.price->setValue(0.0);
    UiStyle::applyMoneySpin(s.price);
    MfgKit::applySpinButtons(s.qty);
    MfgKit::applySpinButtons(s.price);
    s.unit = new QLabel(QStringLiteral("—"), bar);
    s.unit->setObjectName(QStringLiteral("barUnit"));
    s.unit->setMinimumWidth(stacked ? 56 : 50);
    s.total = new QLabel(bar);
    s.total->setObjectName(QStringLiteral("barTotal"));
    s.info = new QLabel(bar);
    s.info->setObjectName(QStringLiteral("barInfo"));
    // The line includes the unit text from the material's record; as plain text, characters such
    // as "<" in it are shown and not read as markup.
    s.info->setTextFormat(Qt::PlainText);
    auto* add = new QPushButton(QStringLiteral("+  Add"), bar);
    add->setObjectName(QStringLiteral("barAdd"));
    add->setCursor(Qt::PointingHandCursor);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter could then press Add
    // from an unrelated field.
    add->setAutoDefault(false);
    // The value signals are not connected yet, so the first total has to be written directly.
    mfgUpdateBarTotal(s);

    const QString priceCaption = forPurchase ? QStringLiteral("Unit Price") : QStringLiteral("Unit Cost");
    if (!stacked) {
        s.qty->setMinimumWidth(120);
        s.price->setMinimumWidth(150);
        s.total->setMinimumWidth(110);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(4);
        const QStringList captions{QStringLiteral("Material"), QStringLiteral("Qty"), QStringLiteral("Unit"),
                                   priceCaption, QStringLiteral("Line Total")};
        // The five captions fill columns 0 to 4 of the top row; the Add button sits in column 5
        // without one. A caption added or moved needs the same change in the widget row below.
        for (int c = 0; c < captions.size(); ++c)
            grid->addWidget(new QLabel(captions.at(c), bar), 0, c);
        grid->addWidget(s.combo, 1, 0);
        grid->addWidget(s.qty, 1, 1);
        grid->addWidget(s.unit, 1, 2);
        grid->addWidget(s.price, 1, 3);
        grid->addWidget(s.total, 1, 4);
        grid->addWidget(add, 1, 5);
        grid->setColumnStretch(0, 1);
        layout->addLayout(grid);
    } else {
        s.qty->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        s.price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        s.unit->setAlignment(Qt::AlignCenter);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(5);
        grid->addWidget(new QLabel(QStringLiteral("Search Raw Item"), bar), 0, 0, 1, 3);
        grid->addWidget(s.combo, 1, 0, 1, 3);
        grid->addWidget(new QLabel(QStringLiteral("QTY"), bar), 2, 0);
        grid->addWidget(new QLabel(QStringLiteral("Unit"), bar), 2, 1);
        grid->addWidget(new QLabel(QStringLiteral("Rate"), bar), 2, 2);
        grid->addWidget(s.qty, 3, 0);
        grid->addWidget(s.unit, 3, 1);
        grid->addWidget(s.price, 3, 2);
        // Quantity and rate share the spare width equally, while the unit between them keeps its
        // own.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(2, 1);
        layout->addLayout(grid);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new QLabel(QStringLiteral("Total"), bar));
        row->addWidget(s.total);
        row->addStretch(1);
        row->addWidget(add);
        layout->addLayout(row);
    }
    layout->addWidget(s.info);

    // Can run twice for one choice, since two signals lead here; the second run sets the same
    // values again. Text that names no material resets the unit and info but leaves quantity and
    // price alone.
    const auto onPick = [state, stockFn] {
        MfgBarState& st = *state;
        const QString code = mfgResolve(st);
        if (code.isEmpty()) {
            st.unit->setText(QStringLiteral("—"));
            st.info->clear();
            return;
        }
        const MfgMat m = mfgBarMaterial(st, code);
        st.unit->setText(m.unit);
        const double cost = mfgOfferedCost(st, m);
        // Replaces whatever the price box held, including a price typed by hand, so a price has to
        // be changed after the material is picked.
        st.price->setValue(cost);
        const double stock = stockFn ? stockFn(code) : 0.0;
        // The three-argument arg() fills all places in one pass, so a "%" in the unit cannot be
        // taken for a marker. A stock of 2.5 KG at a cost of 12 gives "2.500 KG" and "12.00 / KG",
        // the unit being used twice.
        st.info->setText(QStringLiteral("📦 Current stock: %1 %2     |     💰 Last cost: ৳ %3 / %2")
                             .arg(QString::number(stock, 'f', 3), m.unit, QString::number(cost, 'f', 2)));
        mfgUpdateBarTotal(st);
        // With the text selected, the next keystroke replaces the old quantity, so a line can be
        // entered without the mouse.
        st.qty->setFocus();
        st.qty->selectAll();
    };
    // Needed besides currentIndexChanged, which stays silent when the user chooses the entry that
    // is already current.
    QObject::connect(s.combo, &QComboBox::activated, bar, [onPick](int) { onPick(); });
    // An index of -1 means the selection was cleared; running onPick then would serve no material,
    // so it is passed over.
    QObject::connect(s.combo, &QComboBox::currentIndexChanged, bar, [onPick](int index) {
        if (index >= 0)
            onPick();
    });
    QObject::connect(s.qty, &QDoubleSpinBox::valueChanged, bar, [state](double) { mfgUpdateBarTotal(*state); });
    QObject::connect(s.price, &QDoubleSpinBox::valueChanged, bar, [state](double) { mfgUpdateBarTotal(*state); });

    // Resolves the text afresh, because it may have been typed or changed without an entry being
    // picked. When it names no material, the warning is shown and the fields keep their content
    // for correction.
    const auto doAdd = [state, lines, recalc, parent] {
        MfgBarState& st = *state;
        const QString code = mfgResolve(st);
        if (code.isEmpty()) {
            Dialogs::warning(parent, QStringLiteral("Material"), QStringLiteral("Please select a material from the list."),
                             QMessageBox::Ok);
            st.combo->setFocus();
            return;
        }
        if (!(st.qty->value() > 0.0)) {
            st.qty->setFocus();
            return;
        }
        const MfgMat m = mfgBarMaterial(st, code);
        // Merging makes a second addition of the same code raise the existing line's quantity. The
        // fallbacks keep the name and unit cells from being empty.
        mfgAddLine(lines, code, m.name.isEmpty() ? code : m.name, st.qty->value(),
                   m.unit.isEmpty() ? QStringLiteral("KG") : m.unit, st.price->value(), true);
        // Has to come after mfgAddLine, which announces no change and leaves a merged line's total
        // as it was.
        if (recalc)
            recalc();
        {
            // Keeps the combo's own signals from reporting the reset as a choice by the user. The
            // block ends before the spin boxes are reset, whose signals are wanted: they bring the
            // total back to that of 1 at 0.
            const QSignalBlocker quiet(st.combo);
            st.combo->setCurrentIndex(-1);
            st.combo->clearEditText();
        }
        st.qty->setValue(1.0);
        st.price->setValue(0.0);
        st.unit->setText(QStringLiteral("—"));
        st.info->clear();
        st.combo->setFocus();
    };
    QObject::connect(add, &QPushButton::clicked, bar, doAdd);
    // A spin box does not give public access to its line edit, so it is looked up as a child.
    // Enter in quantity or price then adds the line just as the button does.
    for (QDoubleSpinBox* box : {s.qty, s.price}) {
        if (auto* edit = box->findChild<QLineEdit*>())
            QObject::connect(edit, &QLineEdit::returnPressed, bar, doAdd);
    }
    return bar;
}
