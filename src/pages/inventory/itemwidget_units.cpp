/*
 * Fills the product form's category, brand, unit and warranty combos and lets the user choose a
 * base unit with an optional secondary unit and rate. A full reload remembers the chosen ids,
 * refills the lists from the database and selects the ids again, then rebuilds the two combos that
 * depend on the base unit. The unit dialog works on combos of its own and touches the form only
 * when Save succeeds. Throughout, id 0 stands for no choice, and loadingForm is raised while the
 * form's combos are refilled. The base unit has to be selected before the conversions are
 * reloaded, because they are read for that unit.
 */
#include "pages/inventory/itemwidget.h"
#include "ui/uistyle.h"

#include "data/databasemanager.h"
#include "pages/inventory/itemformkit.h"
#include "pages/shared/stockformkit.h"
#include "ui/dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace ItemFormKit;

namespace {

// A unit named Pieces with the short name Pcs gives "Pieces (Pcs)"; without a short name the name
// stands alone. It also takes conversion rows, which carry the same two keys for their secondary
// unit.
QString unitLabel(const QVariantMap& u)
{
    const QString name = u.value(QStringLiteral("name")).toString();
    const QString shortName = u.value(QStringLiteral("short_name")).toString();
    return shortName.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, shortName);
}

// An approximate length that serves only as a sort key. A year counts 365 days and a month 30, so
// 12 months (360) comes before 1 year (365). Any other type is taken as days, and a missing
// duration gives 0.
int warrantyDays(const QVariantMap& w)
{
    const int duration = w.value(QStringLiteral("duration")).toInt();
    const QString type = w.value(QStringLiteral("duration_type")).toString();
    if (type == QLatin1String("Year"))
        return duration * 365;
    if (type == QLatin1String("Month"))
        return duration * 30;
    return duration;
}

} // namespace

// 12 shows 12, 0.5 shows 0.5, one third 0.333333.
QString unitRateText(double v)
{
    return StockFormKit::formatRate(v);
}

// An id that isn't in the list leaves the selection as it is. After a refill that is the first
// entry, so a record that has since been deleted falls back to the placeholder with id 0.
void ItemWidget::selectById(QComboBox* combo, int id)
{
    if (!combo)
        return;
    const int at = combo->findData(id);
    if (at >= 0)
        combo->setCurrentIndex(at);
}

// Refills the lists without losing the user's choices. The secondary and opening unit combos may
// be missing, but without any of the four checked here nothing is reloaded.
void ItemWidget::reloadFormCombos()
{
    if (!comboCategory || !comboBrand || !comboUnit || !comboWarranty)
        return;
    // The ids must be read before the combos are cleared. An empty combo has no data and reads as
    // 0, the same as the placeholder.
    const int category = comboCategory->currentData().toInt();
    const int brand = comboBrand->currentData().toInt();
    const int unit = comboUnit->currentData().toInt();
    const int secondary = comboSecondaryUnit ? comboSecondaryUnit->currentData().toInt() : 0;
    const int warranty = comboWarranty->currentData().toInt();
    // The earlier value is put back at the end instead of a plain false. reloadConversionCombos
    // does the same, so its nested call does not lower the flag while this reload is still
    // running.
    const bool wasLoading = loadingForm;
    loadingForm = true;

    DatabaseManager& db = DatabaseManager::instance();
    comboCategory->clear();
    // The first item added to an empty combo becomes current, so each placeholder goes in before
    // the records and is what stays selected when no id matches.
    comboCategory->addItem(QStringLiteral("\u2014 Select Category \u2014"), 0);
    comboBrand->clear();
    comboBrand->addItem(QStringLiteral("\u2014 Select Brand \u2014"), 0);
    comboUnit->clear();
    comboUnit->addItem(QStringLiteral("\u2014 Select Unit \u2014"), 0);
    comboWarranty->clear();
    comboWarranty->addItem(QStringLiteral("No Warranty"), 0);
    for (const QVariantMap& c : db.getMasterList(QStringLiteral("categories")))
        comboCategory->addItem(c.value(QStringLiteral("name")).toString(), c.value(QStringLiteral("id")).toInt());
    for (const QVariantMap& b : db.getMasterList(QStringLiteral("brands")))
        comboBrand->addItem(b.value(QStringLiteral("name")).toString(), b.value(QStringLiteral("id")).toInt());
    for (const QVariantMap& u : db.getMasterList(QStringLiteral("units")))
        comboUnit->addItem(unitLabel(u), u.value(QStringLiteral("id")).toInt());
    QList<QVariantMap> warranties = db.getMasterList(QStringLiteral("warranties"));
    // Shortest warranty first. The sort is stable, so equal lengths, such as 1 month and 30 days,
    // keep the order in which the database returned them.
    std::stable_sort(warranties.begin(), warranties.end(),
                     [](const QVariantMap& a, const QVariantMap& b) { return warrantyDays(a) < warrantyDays(b); });
    for (const QVariantMap& w : std::as_const(warranties))
        comboWarranty->addItem(warrantyDisplay(w), w.value(QStringLiteral("id")).toInt());

    selectById(comboCategory, category);
    selectById(comboBrand, brand);
    selectById(comboUnit, unit);
    // Comes after the base unit is selected, because the conversions are looked up from comboUnit.
    // The 0 means that no particular conversion is asked for, so the row is matched by its
    // secondary unit.
    reloadConversionCombos(secondary, 0);
    selectById(comboWarranty, warranty);
    loadingForm = wasLoading;
}

// Rebuilds the secondary and opening unit combos for the current base unit. A conversion id of 1
// or more decides the selected row; otherwise the secondary unit id does.
void ItemWidget::reloadConversionCombos(int selectedSecondaryUnitId, int selectedConversionId)
{
    if (!comboSecondaryUnit || !comboOpeningUnit)
        return;
    const int base = comboUnit ? comboUnit->currentData().toInt() : 0;
    const int keptOpening = comboOpeningUnit->currentData().toInt();
    // Without a base unit there are no conversions to look up, and both combos end up with just
    // their first entry.
    const QList<QVariantMap> conversions =
        base > 0 ? DatabaseManager::instance().getUnitConversions(base) : QList<QVariantMap>{};
    const bool wasLoading = loadingForm;
    loadingForm = true;
    comboSecondaryUnit->clear();
    comboSecondaryUnit->addItem(tr("No secondary unit"), 0);
    comboOpeningUnit->clear();
    comboOpeningUnit->addItem(QStringLiteral("\u2014 Select Unit \u2014"), 0);
    // Opening stock can be counted in the base unit itself, so it is offered next to the secondary
    // units.
    if (base > 0)
        comboOpeningUnit->addItem(comboUnit->currentText(), base);
    int select = 0;
    for (const QVariantMap& c : conversions) {
        const int secondary = c.value(QStringLiteral("secondary_unit_id")).toInt();
        const double rate = c.value(QStringLiteral("rate")).toDouble();
        const int conversionId = c.value(QStringLiteral("conversion_id")).toInt();
        const QString label = unitLabel(c);
        // With base Box, secondary Pcs and rate 12 the entry reads "Pcs — 1 Box = 12 Pcs". The
        // rate is the number of secondary units in one base unit, shown with at most 8 significant
        // digits. All three values go into one arg call, so a percent sign in a unit name is not
        // taken for a place marker.
        comboSecondaryUnit->addItem(QStringLiteral("%1 \u2014 1 %2 = %3 %1")
                                        .arg(label, comboUnit->currentText(), QString::number(rate, 'g', 8)),
                                    secondary);
        const int at = comboSecondaryUnit->count() - 1;
        // Besides the unit id in the default role, each row carries its rate in UserRole + 1 and
        // its conversion id in UserRole + 2. The unit dialog reads the latter back, so the roles
        // must stay the same in both places.
        comboSecondaryUnit->setItemData(at, rate, Qt::UserRole + 1);
        comboSecondaryUnit->setItemData(at, conversionId, Qt::UserRole + 2);
        comboOpeningUnit->addItem(label, secondary);
        // One unit pair can have several rates, so the conversion id is the exact match. Say
        // conversions 7 and 9 both lead to Pcs: id 7 selects the first, while a match by unit
        // alone ends on 9, as the last hit wins. With no hit, select stays 0, which is "No
        // secondary unit".
        if (selectedConversionId >= 1 ? conversionId == selectedConversionId : secondary == selectedSecondaryUnitId)
            select = at;
    }
    comboSecondaryUnit->setCurrentIndex(select);
    // The opening unit chosen before is kept if it is still offered. If unit 5 was chosen and the
    // new base has no such conversion, the selected secondary unit is taken, or the base unit when
    // there is none. A kept 0 finds the placeholder, so an unset opening unit stays unset.
    int opening = comboOpeningUnit->findData(keptOpening);
    if (opening < 0)
        opening = comboOpeningUnit->findData(selectedSecondaryUnitId >= 1 ? selectedSecondaryUnitId : base);
    comboOpeningUnit->setCurrentIndex(opening >= 0 ? opening : 0);
    loadingForm = wasLoading;
    updateUnitButton();
}

// Builds the dialog, runs it modally and applies the result from the Save handler. The dialog
// lives on the stack, and its widgets are destroyed with it when the method returns. The local
// lambdas share the widgets: pairShown decides what is visible, updateSummary writes the preview
// line and populateRates rebuilds the saved rates and ends by calling updateSummary.
void ItemWidget::openUnitSelectionDialog()
{
    DatabaseManager& db = DatabaseManager::instance();
    // Opened over the product form when there is one, otherwise over the page.
    QDialog dlg(formDialog ? static_cast<QWidget*>(formDialog) : this);
    dlg.setWindowTitle(tr("Select Unit"));
    dlg.setMinimumWidth(540);
    dlg.setStyleSheet(QStringLiteral("QDialog { background:white; }"));
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("unitDlgHeader"));
    // The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame rule
    // would give the labels inside the header the gradient too. The other named frames here follow
    // the same pattern.
    header->setStyleSheet(QStringLiteral("QFrame#unitDlgHeader { background:qlineargradient(x1:0,y1:0,x2:1,y2:0,"
                                         "stop:0 #2563eb, stop:1 #3b82f6); }"));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(20, 14, 20, 14);
    hl->setSpacing(12);
    auto* icon = new QLabel(QStringLiteral("\U0001F4CF"));
    icon->setFixedSize(38, 38);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.2); border-radius:10px; color:white; "
                                       "font-size:18px;"));
    hl->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(tr("Select Unit"));
    title->setStyleSheet(QStringLiteral("color:white; font-size:16px; font-weight:700; background:transparent;"));
    auto* subtitle = new QLabel(tr("Choose the base unit and an optional secondary unit"));
    subtitle->setStyleSheet(
        QStringLiteral("color:rgba(255,255,255,0.85); font-size:12px; background:transparent;"));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    hl->addLayout(texts, 1);
    root->addWidget(header);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("unitDlgBody"));
    body->setStyleSheet(QStringLiteral("QWidget#unitDlgBody { background:white; }"));
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(20, 18, 20, 16);
    bl->setSpacing(14);
    auto* baseCombo = new QComboBox;
    baseCombo->setObjectName(QStringLiteral("unitBase"));
    auto* secondCombo = new QComboBox;
    secondCombo->setObjectName(QStringLiteral("unitSecondary"));
    // Only the secondary combo has an entry for no choice. The base combo starts on the first unit
    // of the list when the form has no base unit yet.
    secondCombo->addItem(tr("None (no secondary unit)"), 0);
    for (const QVariantMap& u : db.getMasterList(QStringLiteral("units"))) {
        baseCombo->addItem(unitLabel(u), u.value(QStringLiteral("id")).toInt());
        secondCombo->addItem(unitLabel(u), u.value(QStringLiteral("id")).toInt());
    }
    auto* unitRow = new QWidget;
    unitRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* ur = new QHBoxLayout(unitRow);
    ur->setContentsMargins(0, 0, 0, 0);
    ur->setSpacing(10);
    ur->addWidget(createFormGroup(tr("Base Unit"), baseCombo, true), 1);
    auto* arrowCol = new QVBoxLayout;
    arrowCol->setContentsMargins(0, 0, 0, 0);
    arrowCol->setSpacing(0);
    arrowCol->addSpacing(20);
    auto* arrow = new QLabel(QStringLiteral("\u2192"));
    arrow->setFixedSize(26, 36);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet(QStringLiteral("color:#94A3B8; font-size:18px; font-weight:700;"));
    arrowCol->addWidget(arrow);
    arrowCol->addStretch();
    ur->addLayout(arrowCol);
    ur->addWidget(createFormGroup(tr("Secondary Unit"), secondCombo, false), 1);
    bl->addWidget(unitRow);

    auto* ratesBox = new QFrame;
    ratesBox->setObjectName(QStringLiteral("ratesCard"));
    ratesBox->setStyleSheet(
        QStringLiteral("QFrame#ratesCard { background:#F8FAFC; border:1px solid #E2E8F0; border-radius:12px; }"));
    auto* rl = new QVBoxLayout(ratesBox);
    rl->setContentsMargins(14, 12, 14, 14);
    rl->setSpacing(10);
    auto* ratesTitle = new QLabel(tr("Conversion Rates"));
    ratesTitle->setStyleSheet(QStringLiteral("color:#0F172A; font-size:13px; font-weight:700;"));
    rl->addWidget(ratesTitle);
    auto* ratesHint = new QLabel(tr("Pick a saved rate, or enter a new one"));
    ratesHint->setStyleSheet(QStringLiteral("color:#64748B; font-size:11px;"));
    rl->addWidget(ratesHint);
    // The saved rates have a host of their own, so they can be cleared and hidden as a block while
    // the row for a new rate stays in place.
    auto* savedRowsHost = new QWidget;
    auto* savedRows = new QVBoxLayout(savedRowsHost);
    savedRows->setContentsMargins(0, 0, 0, 0);
    savedRows->setSpacing(8);
    rl->addWidget(savedRowsHost);
    const QString radioStyle = QStringLiteral(
        "QRadioButton { padding:9px 12px; spacing:10px; border:1px solid #E2E8F0; border-radius:10px; "
        "background:white; font-size:13px; color:#111827; }"
        "QRadioButton:hover { background:#F1F5F9; }"
        "QRadioButton:checked { border:1px solid #2563EB; background:#EFF6FF; color:#1E3A8A; font-weight:600; }"
        "QRadioButton::indicator { width:14px; height:14px; border-radius:7px; border:2px solid #CBD5E1; "
        "background:white; }"
        "QRadioButton::indicator:checked { border:2px solid #2563EB; background:#2563EB; }");
    // The group is what makes the radios exclude each other: the saved ones and the custom one
    // have different parent widgets, and Qt's automatic exclusion works only among siblings.
    auto* group = new QButtonGroup(&dlg);
    group->setExclusive(true);
    auto* customRow = new QHBoxLayout;
    customRow->setContentsMargins(0, 0, 0, 0);
    customRow->setSpacing(10);
    auto* customRadio = new QRadioButton(tr("New conversion rate"));
    customRadio->setObjectName(QStringLiteral("customRadio"));
    customRadio->setStyleSheet(radioStyle);
    customRadio->setCursor(Qt::PointingHandCursor);
    group->addButton(customRadio);
    auto* customRate = new QLineEdit;
    customRate->setObjectName(QStringLiteral("customRate"));
    customRate->setPlaceholderText(tr("Enter rate, e.g. 12"));
    // Allows up to six decimals and, in standard notation, no input such as 1e3. A validator still
    // lets unfinished text like "0" stand in the field, so Save checks the number again.
    auto* validator = new QDoubleValidator(0.000001, 1000000000.0, 6, customRate);
    validator->setNotation(QDoubleValidator::StandardNotation);
    customRate->setValidator(validator);
    ItemFormKit::styleField(customRate);
    customRate->setFixedWidth(170);
    customRow->addWidget(customRadio, 1);
    customRow->addWidget(customRate, 0, Qt::AlignVCenter);
    rl->addLayout(customRow);
    bl->addWidget(ratesBox);

    auto* preview = new QFrame;
    preview->setObjectName(QStringLiteral("unitPreview"));
    preview->setStyleSheet(
        QStringLiteral("QFrame#unitPreview { background:#EFF6FF; border:1px solid #BFDBFE; border-radius:10px; }"));
    auto* pl = new QHBoxLayout(preview);
    pl->setContentsMargins(14, 10, 14, 10);
    auto* summary = new QLabel;
    summary->setObjectName(QStringLiteral("unitSummary"));
    summary->setTextFormat(Qt::RichText);
    summary->setStyleSheet(QStringLiteral("color:#1E3A8A; font-size:13px; font-weight:700;"));
    pl->addWidget(summary);
    pl->addStretch();
    bl->addWidget(preview);
    bl->addStretch();
    root->addWidget(body, 1);

    // The conversion the form uses now, read once on opening, so that populateRates can tick the
    // same rate again.
    const int preferredConversionId =
        comboSecondaryUnit ? comboSecondaryUnit->currentData(Qt::UserRole + 2).toInt() : 0;
    // Selected before any signal is connected, so these calls do not trigger populateRates; it is
    // called once by hand further down.
    selectById(baseCombo, comboUnit ? comboUnit->currentData().toInt() : 0);
    selectById(secondCombo, comboSecondaryUnit ? comboSecondaryUnit->currentData().toInt() : 0);

    // A rate has meaning only between two different units, so the rates box and the preview are
    // hidden for any other pair.
    auto pairShown = [baseCombo, secondCombo] {
        const int s = secondCombo->currentData().toInt();
        return s >= 1 && s != baseCombo->currentData().toInt();
    };
    auto updateSummary = [=] {
        preview->setVisible(pairShown());
        if (!pairShown())
            return;
        // The question mark stands until a rate is known: with the custom choice and an empty
        // field the line reads "1 Box = ? Pcs".
        QString rate = QStringLiteral("?");
        if (customRadio->isChecked()) {
            if (!customRate->text().trimmed().isEmpty())
                rate = customRate->text().trimmed();
        } else if (QAbstractButton* checked = group->checkedButton()) {
            rate = unitRateText(checked->property("conversionRate").toDouble());
        }
        // The label shows rich text, so names and typed text are escaped; otherwise a unit name
        // with a < in it would be read as markup.
        summary->setText(QStringLiteral("1 %1  =  %2 %3")
                             .arg(baseCombo->currentText().toHtmlEscaped(), rate.toHtmlEscaped(),
                                  secondCombo->currentText().toHtmlEscaped()));
    };
    // Rebuilds the radios for the chosen pair from the database and settles which one is checked.
    // It runs once before the dialog is shown and again on each change of either combo.
    auto populateRates = [=, &db] {
        UiStyle::clearLayout(savedRows);
        ratesBox->setVisible(pairShown());
        if (!pairShown()) {
            updateSummary();
            return;
        }
        const int baseId = baseCombo->currentData().toInt();
        const int secondId = secondCombo->currentData().toInt();
        QList<QVariantMap> kept;
        bool preferredThere = false;
        // The query returns the conversions of the base unit to every secondary unit, so the ones
        // for other units are dropped here. The loop also has to finish before a radio is chosen,
        // since it tells whether the preferred conversion is among them.
        for (const QVariantMap& c : db.getUnitConversions(baseId)) {
            if (c.value(QStringLiteral("secondary_unit_id")).toInt() != secondId)
                continue;
            kept << c;
            preferredThere = preferredThere || c.value(QStringLiteral("conversion_id")).toInt() == preferredConversionId;
        }
        QRadioButton* toCheck = nullptr;
        for (const QVariantMap& c : std::as_const(kept)) {
            const double rate = c.value(QStringLiteral("rate")).toDouble();
            auto* radio = new QRadioButton(
                tr("1 %1 = %2 %3").arg(baseCombo->currentText(), unitRateText(rate), secondCombo->currentText()));
            radio->setStyleSheet(radioStyle);
            radio->setCursor(Qt::PointingHandCursor);
            // The radio carries its own data: updateSummary reads the rate and Save reads the
            // conversion id.
            radio->setProperty("conversionRate", rate);
            radio->setProperty("conversionId", c.value(QStringLiteral("conversion_id")).toInt());
            group->addButton(radio);
            savedRows->addWidget(radio);
            // With conversions 7 and 9 and 9 preferred, 7 is passed over and 9 is checked. If the
            // preferred one belongs to another pair, the first row, 7, is checked.
            if (!toCheck && (!preferredThere || c.value(QStringLiteral("conversion_id")).toInt() == preferredConversionId))
                toCheck = radio;
        }
        savedRowsHost->setVisible(!kept.isEmpty());
        if (toCheck)
            toCheck->setChecked(true);
        else
            customRadio->setChecked(true);
        // A rate typed for the previous pair must not carry over to the new one.
        customRate->clear();
        // Set directly because buttonToggled does not fire when the custom radio was checked
        // already, nor on the first call, when it isn't connected yet.
        customRate->setEnabled(customRadio->isChecked());
        updateSummary();
    };
    connect(baseCombo, &QComboBox::currentIndexChanged, &dlg, [=] {
        // When the new base equals the secondary unit, the secondary goes back to none. Its signal
        // is blocked meanwhile, so that populateRates runs once for the change and not twice.
        if (secondCombo->currentData().toInt() == baseCombo->currentData().toInt()) {
            const QSignalBlocker block(secondCombo);
            secondCombo->setCurrentIndex(0);
        }
        populateRates();
    });
    connect(secondCombo, &QComboBox::currentIndexChanged, &dlg, [=] { populateRates(); });
    // Moving from one radio to another sends this signal for both of them; the handler reads the
    // current state, so the second call simply settles the result.
    connect(group, &QButtonGroup::buttonToggled, &dlg, [=] {
        customRate->setEnabled(customRadio->isChecked());
        if (customRadio->isChecked())
            customRate->setFocus();
        updateSummary();
    });
    connect(customRate, &QLineEdit::textChanged, &dlg, [=] { updateSummary(); });
    populateRates();

    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("unitDlgFooter"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#unitDlgFooter { background:white; border-top:1px solid #e8edf3; }"));
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(20, 10, 20, 10);
    fl->setSpacing(10);
    fl->addStretch();
    QPushButton* cancel = StockFormKit::secondaryButton(tr("Cancel"));
    cancel->setMinimumWidth(100);
    QPushButton* save = StockFormKit::primaryButton(tr("Save"));
    save->setObjectName(QStringLiteral("unitSave"));
    save->setMinimumWidth(120);
    save->setDefault(true);
    fl->addWidget(cancel);
    fl->addWidget(save);
    root->addWidget(footer);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Checks the choice, saves a new rate if one was entered, then updates the form and closes.
    // Each failed check returns with the dialog still open. Capturing by reference works because
    // the handler can run only while Dialogs::exec below keeps this method and its locals alive.
    connect(save, &QPushButton::clicked, &dlg, [&, this] {
        const int baseId = baseCombo->currentData().toInt();
        const int secondId = secondCombo->currentData().toInt();
        if (baseId <= 0) {
            Dialogs::warning(&dlg, tr("Unit"), tr("Select a base unit."));
            return;
        }
        // Still possible here: a change of the base clears an equal secondary unit, but picking
        // the base unit in the secondary combo does not.
        if (secondId == baseId) {
            Dialogs::warning(&dlg, tr("Unit"), tr("Base and secondary units must be different."));
            return;
        }
        int conversionId = 0;
        if (secondId >= 1 && customRadio->isChecked()) {
            const QString text = customRate->text().trimmed();
            bool ok = false;
            // The text is read by the field's locale first, so "0,5" works where the comma is the
            // decimal sign. What the locale refuses is tried again with a decimal point.
            double rate = customRate->locale().toDouble(text, &ok);
            if (!ok)
                rate = text.toDouble(&ok);
            QString err;
            // The order matters: the database is asked only once the number is valid and above
            // zero. An empty err therefore leads to the general message, while a failed save shows
            // the database's own text. On success the id of the conversion comes back through the
            // last argument.
            if (!ok || rate <= 0 || !db.saveUnitConversion(baseId, secondId, rate, &err, &conversionId)) {
                Dialogs::warning(&dlg, tr("Conversion"),
                                 err.isEmpty() ? tr("Enter a conversion rate greater than zero.") : err);
                customRate->setFocus();
                return;
            }
        } else if (secondId >= 1) {
            // A saved rate is used by its id and nothing is written to the database.
            QAbstractButton* checked = group->checkedButton();
            conversionId = checked ? checked->property("conversionId").toInt() : 0;
            if (conversionId < 1) {
                Dialogs::warning(&dlg, tr("Conversion"), tr("Select a saved conversion or enter a new rate."));
                return;
            }
        }
        // The base goes first because reloadConversionCombos reads it from comboUnit. With no
        // secondary unit both ids are 0, which selects "No secondary unit".
        selectById(comboUnit, baseId);
        reloadConversionCombos(secondId == baseId ? 0 : secondId, conversionId);
        dlg.accept();
    });
    // Save has already changed the form by now, so only the unit button is brought up to date;
    // Cancel leaves the form's combos untouched.
    if (Dialogs::exec(&dlg) == QDialog::Accepted)
        updateUnitButton();
}
