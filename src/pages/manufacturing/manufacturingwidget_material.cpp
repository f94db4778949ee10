// The raw material dialog: the material and the current branch's opening stock.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/manufacturing/mfgmaterials.h"
#include "pages/manufacturing/mfgkit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A unit word as the drop-down shows it. Its phrase row is named apart ("KG (unit)"), so
// the same short word stored elsewhere ("Box" among a device's accessories) is never
// rewritten by the window's language pass.
QString mfgUnitShown(const QString& unit)
{
    // The stored unit word is shown as it is unless Bengali is in force, so no phrase is looked up
    // for the other case.
    if (!LanguageManager::bengaliInForce())
        return unit;
    // The word is looked up under its suffixed name, "KG" as "KG (unit)". When the lookup hands
    // the key back unchanged there is no phrase for it, and the bare "KG" is returned so that the
    // suffix does not appear in the drop-down.
    const QString key = unit + QStringLiteral(" (unit)");
    const QString shown = LanguageManager::currentText(key);
    return shown == key ? unit : shown;
}

} // namespace

// Creates or edits one material in a modal dialog. The answer is true only after
// MfgMaterials::save has succeeded; a refused permission, no usable branch, a material that cannot
// be read, Cancel and a failed save all give false. Except for Cancel and the permission check,
// these paths show a toast here.
bool ManufacturingWidget::showRawMaterialDialog(int id)
{
    // Any id below 1, so 0 as well as -1, means a new material. The same flag picks the permission
    // asked for, the window title and whether the code can be typed.
    const bool isNew = id < 1;
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), isNew ? QStringLiteral("create") : QStringLiteral("edit")))
        return false;
    QString error;
    const int branch = MfgKit::manufacturingBranch(true, &error);
    if (branch <= 0) {
        showToast(error, true);
        return false;
    }
    MfgMaterials::Material material;
    // A new material starts from the struct's defaults plus a proposed RM- code. An existing one
    // is read for the current branch, because the opening stock belongs to the branch.
    if (isNew) {
        material.code = nextNo(QStringLiteral("mfg_raw_materials"), QStringLiteral("code"), QStringLiteral("RM-"));
    } else if (!MfgMaterials::read(id, branch, &material)) {
        showToast(QStringLiteral("Raw material not found."), true);
        return false;
    }

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("mfgRawMaterialDialog"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(isNew ? QStringLiteral("New Raw Material") : QStringLiteral("Edit Raw Material"));
    dlg.setMinimumWidth(480);
    auto* outer = new QVBoxLayout(&dlg);
    outer->setContentsMargins(18, 18, 18, 16);
    outer->setSpacing(14);

    auto* code = new QLineEdit(material.code, &dlg);
    code->setObjectName(QStringLiteral("rmCode"));
    // The code can be changed only while the material is new; afterwards it is shown but fixed.
    code->setReadOnly(!isNew);
    auto* name = new QLineEdit(material.name, &dlg);
    name->setObjectName(QStringLiteral("rmName"));
    auto* category = new QLineEdit(material.category, &dlg);
    category->setObjectName(QStringLiteral("rmCategory"));
    auto* unit = new QComboBox(&dlg);
    unit->setObjectName(QStringLiteral("rmUnit"));
    // The units are stored as their English words, shown in the window's language.
    for (const QString& key : MfgMaterials::units())
        ComboKeys::add(unit, key, mfgUnitShown(key));
    // A unit the list does not have stays the material's own.
    if (!material.unit.isEmpty() && ComboKeys::indexOf(unit, material.unit) < 0)
        ComboKeys::add(unit, material.unit);
    // Selecting comes after the unit list is complete, including a unit added just above for this
    // material alone. Done earlier, such a unit would not be found in the list.
    ComboKeys::select(unit, material.unit);
    // Range and decimals are set before the value. A QDoubleSpinBox starts with a range up to
    // 99.99 and two decimals, so setting the value first would cut 150 to 99.99 and round 1.2345
    // to 1.23. Negative input is impossible because the range starts at 0.
    const auto number = [&dlg](const char* objectName, int decimals, double value) {
        auto* box = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
        box->setObjectName(QLatin1String(objectName));
        box->setRange(0.0, 1000000000.0);
        box->setDecimals(decimals);
        box->setValue(value);
        return box;
    };
    auto* price = number("rmPrice", 4, material.purchasePrice);
    UiStyle::applyMoneySpin(price);
    auto* opening = number("rmOpening", 3, material.openingQty);
    opening->setToolTip(QStringLiteral("Stock already in hand when you start using the software. Valued at the Purchase "
                                       "Price."));
    auto* minStock = number("rmMinStock", 3, material.minStock);
    auto* active = new QComboBox(&dlg);
    active->setObjectName(QStringLiteral("rmActive"));
    active->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    ComboKeys::show(active, material.active);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Code *"), code);
    form->addRow(QStringLiteral("Name *"), name);
    form->addRow(QStringLiteral("Category"), category);
    form->addRow(QStringLiteral("Unit"), unit);
    form->addRow(QStringLiteral("Purchase Price"), price);
    form->addRow(QStringLiteral("Opening Stock"), opening);
    form->addRow(QStringLiteral("Min Stock"), minStock);
    form->addRow(QStringLiteral("Active"), active);
    outer->addWidget(MfgKit::makeFormCard({form}));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
    cancel->setStyleSheet(ghostBtnStyle());
    cancel->setMinimumWidth(90);
    cancel->setCursor(Qt::PointingHandCursor);
    auto* save = new QPushButton(QStringLiteral("Save"), &dlg);
    save->setObjectName(QStringLiteral("rmSave"));
    save->setStyleSheet(primaryBtnStyle());
    save->setMinimumWidth(100);
    save->setCursor(Qt::PointingHandCursor);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Save only closes the dialog. The entries are not checked here: MfgMaterials::save judges
    // them after the dialog has closed, and its refusal appears as a toast on the main window.
    connect(save, &QPushButton::clicked, &dlg, &QDialog::accept);

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    // The entries go back into the struct that was read, so a field without an input here keeps
    // its stored value. The input widgets belong to the dialog, a local of this method, and can
    // still be read after it closes.
    material.code = code->text();
    material.name = name->text();
    material.category = category->text();
    // The key is the English word behind the entry, not the translated text on screen, so what is
    // stored does not depend on the window's language.
    material.unit = ComboKeys::key(unit);
    material.purchasePrice = price->value();
    material.openingQty = opening->value();
    material.minStock = minStock->value();
    material.active = ComboKeys::key(active);
    if (!MfgMaterials::save(id, material, nullptr, &error)) {
        showToast(error, true);
        return false;
    }
    showToast(QStringLiteral("Raw material saved."), false);
    return true;
}
