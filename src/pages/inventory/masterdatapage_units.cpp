/*
 * Manages the models of a brand and the conversions of a unit, both for the row held in
 * m_selectedId. reloadBrandModels() rebuilds the model table with its totals, and the menu it puts
 * on each row leads to the edit and delete methods. Every change follows one path: check the
 * right, ask the user, write through DatabaseManager, then redraw and emit dataChanged(). Adding
 * and editing a model share runModelDialog(), reopened until the write succeeds or the user
 * cancels. manageUnitConversions() builds its own dialog, which serves both new and existing
 * conversions.
 */
#include "pages/inventory/masterdatapage.h"

#include "data/databasemanager.h"
#include "pages/inventory/masterdatakit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace MasterDataKit;

namespace {


QString piecesText(double qty)
{
    const bool whole = qAbs(qty - std::round(qty)) < 1e-9;
    return QStringLiteral("%1 Pcs").arg(QString::number(qty, 'f', whole ? 0 : 2));
}

// The models section always shows taka, whatever the shop's currency.
QString takaText(double amount)
{
    // The English locale fixes the digit grouping whatever the system's settings are, and decimals
    // are rounded away: 1234567.6 gives "৳1,234,568".
    return QStringLiteral("৳%1").arg(QLocale(QLocale::English).toString(amount, 'f', 0));
}

// Searches a freshly read brand list and returns an empty string for an unknown id, in which case
// the model form shows a blank brand.
QString brandName(int brandId)
{
    for (const QVariantMap& row : DatabaseManager::instance().getMasterList(QStringLiteral("brands"))) {
        if (row.value(QStringLiteral("id")).toInt() == brandId)
            return row.value(QStringLiteral("name")).toString();
    }
    return {};
}

// The model form; true when saved, with the trimmed inputs in name and code.
bool runModelDialog(QWidget* parent, const QString& title, const QString& brand, QString& name, QString& code)
{
    // The dialog lives on the stack and owns the widgets added to its layout, so they are
    // destroyed on return; the texts have to be copied out before that.
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("modelDialog"));
    dlg.setWindowTitle(title);
    dlg.setMinimumWidth(380);
    auto* form = new QFormLayout(&dlg);
    auto* brandEdit = new QLineEdit(brand);
    brandEdit->setReadOnly(true);
    auto* nameEdit = new QLineEdit(name);
    nameEdit->setObjectName(QStringLiteral("modelName"));
    nameEdit->setPlaceholderText(QStringLiteral("e.g. Galaxy A15"));
    auto* codeEdit = new QLineEdit(code);
    codeEdit->setObjectName(QStringLiteral("modelCode"));
    codeEdit->setPlaceholderText(QStringLiteral("Optional"));
    form->addRow(QStringLiteral("Brand"), brandEdit);
    form->addRow(QStringLiteral("Model Number / Name *"), nameEdit);
    form->addRow(QStringLiteral("Short Code"), codeEdit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    nameEdit->setFocus();
    // On cancel, name and code keep the values they came in with.
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    // The inputs go back through the same references that filled the fields, so a caller that
    // loops reopens the form with what the user typed.
    name = nameEdit->text().trimmed();
    code = codeEdit->text().trimmed();
    return true;
}

} // namespace

// ---- Brand models --------------------------------------------------------------------

void MasterDataPage::reloadBrandModels(int brandId)
{
    if (!modelsTable)
        return;
    // Emptying the table first drops the old rows along with their buttons, whose menus hold the
    // ids and names of the earlier rows.
    modelsTable->setRowCount(0);
    if (btnAddModel)
        btnAddModel->setEnabled(brandId > 0);
    // No brand selected is a different state from a brand without models: the figures show a dash
    // instead of zero, and the bare table stays visible with the empty note hidden.
    if (brandId <= 0) {
        for (QLabel* l : {modelStatCount, modelStatStock, modelStatValue}) {
            if (l)
                l->setText(QStringLiteral("—"));
        }
        modelsTable->setVisible(true);
        if (modelsEmpty)
            modelsEmpty->setVisible(false);
        return;
    }
    const QList<QVariantMap> models = DatabaseManager::instance().getBrandModels(brandId);
    modelsTable->setRowCount(int(models.size()));
    // The totals add the unrounded values, and rounding happens when they are printed. Two models
    // worth 0.4 each show ৳0 in their rows, yet the total shows ৳1.
    double stock = 0;
    double value = 0;
    for (int r = 0; r < models.size(); ++r) {
        const QVariantMap& m = models.at(r);
        const int id = m.value(QStringLiteral("id")).toInt();
        const QString name = m.value(QStringLiteral("name")).toString();
        const QString code = m.value(QStringLiteral("short_code")).toString();
        const double qty = m.value(QStringLiteral("stock")).toDouble();
        const double val = m.value(QStringLiteral("stock_value")).toDouble();
        stock += qty;
        value += val;
        modelsTable->setItem(r, 0, new QTableWidgetItem(name));
        // The dash is for display; the menu below captures the code as it was read, so an empty
        // code reaches the edit form empty.
        modelsTable->setItem(r, 1, new QTableWidgetItem(code.isEmpty() ? QStringLiteral("—") : code));
        modelsTable->setItem(r, 2, new QTableWidgetItem(piecesText(qty)));
        modelsTable->setItem(r, 3, new QTableWidgetItem(takaText(val)));
        auto* actions = new QPushButton(QStringLiteral("Actions  ▾"));
        actions->setObjectName(QStringLiteral("modelActions"));
        actions->setCursor(Qt::PointingHandCursor);
        actions->setFixedHeight(28);
        actions->setStyleSheet(QStringLiteral(
            "QPushButton { background:#EFF6FF; color:#1D4ED8; border:1px solid #BFDBFE; border-radius:7px; "
            "font-size:12px; font-weight:700; padding:4px 8px; }QPushButton:hover { background:#DBEAFE; }"));
        // The button is the menu's parent because setMenu() takes no ownership; this way the menu
        // goes when the table deletes the button.
        auto* menu = new QMenu(actions);
        menu->setStyleSheet(QStringLiteral(
            "QMenu { background:#FFFFFF; color:#111827; border:1px solid #CBD5E1; border-radius:8px; padding:4px; }"
            "QMenu::item { background:transparent; color:#111827; padding:8px 20px; border-radius:6px; "
            "font-size:13px; font-weight:600; }QMenu::item:selected { background:#EFF6FF; color:#1D4ED8; }"
            "QMenu::item:disabled { color:#94A3B8; }"));
        QAction* edit = menu->addAction(QStringLiteral("Edit Model"));
        QAction* del = menu->addAction(QStringLiteral("Delete Model"));
        gateAction(edit, kMasterDataModule, QStringLiteral("edit"));
        gateAction(del, kMasterDataModule, QStringLiteral("delete"));
        // id, name and code are captured by value, so the action does not depend on the row number
        // or on the cells still being there.
        connect(edit, &QAction::triggered, this, [this, id, name, code] { editBrandModelDialog(id, name, code); });
        connect(del, &QAction::triggered, this, [this, id, name] { deleteBrandModelAction(id, name); });
        actions->setMenu(menu);
        modelsTable->setCellWidget(r, 4, actions);
    }
    if (modelStatCount)
        modelStatCount->setText(QString::number(models.size()));
    if (modelStatStock)
        modelStatStock->setText(piecesText(stock));
    if (modelStatValue)
        modelStatValue->setText(takaText(value));
    // Table and empty note are shown in turn: a brand without models hides the table and shows the
    // note.
    modelsTable->setVisible(!models.isEmpty());
    if (modelsEmpty)
        modelsEmpty->setVisible(models.isEmpty());
}

void MasterDataPage::addBrandModelDialog()
{
    // A model belongs to a brand, so without a selected one there is nothing to add to.
    if (m_selectedId <= 0)
        return;
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("create")))
        return;
    const QString brand = brandName(m_selectedId);
    // Both strings live outside the loop, so a refused save opens the form again with the user's
    // input instead of blank fields.
    QString name;
    QString code;
    while (runModelDialog(this, QStringLiteral("Add Model"), brand, name, code)) {
        // The form can be accepted with an empty name, and since the text is trimmed, a name of
        // spaces ends up here too.
        if (name.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Model"), QStringLiteral("Model name is required."));
            continue;
        }
        // The right is asked for a second time because it may have changed while the form was
        // open. If it is gone, the method ends and the input is dropped.
        if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("create")))
            return;
        QString err;
        // A new id is above zero; zero or less means the write failed, and err holds the text to
        // show before the form opens again.
        if (DatabaseManager::instance().addBrandModel(m_selectedId, name, code, &err) <= 0) {
            Dialogs::warning(this, QStringLiteral("Model"), err);
            continue;
        }
        // The table is redrawn before dataChanged() goes out, so listeners find this page already
        // up to date.
        reloadBrandModels(m_selectedId);
        emit dataChanged();
        return;
    }
}

void MasterDataPage::editBrandModelDialog(int modelId, const QString& curName, const QString& curCode)
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("edit")))
        return;
    const QString brand = brandName(m_selectedId);
    QString name = curName;
    // The dash is the table's sign for a missing code, so it is turned back into an empty field
    // instead of being offered as a code.
    QString code = curCode == QLatin1String("—") ? QString() : curCode;
    while (runModelDialog(this, QStringLiteral("Edit Model"), brand, name, code)) {
        if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("edit")))
            return;
        QString err;
        // A refused update shows the reason and loops, with name and code still holding the edited
        // text, not the values the method was called with.
        if (!DatabaseManager::instance().updateBrandModel(modelId, name, code, &err)) {
            Dialogs::warning(this, QStringLiteral("Model"), err);
            continue;
        }
        reloadBrandModels(m_selectedId);
        emit dataChanged();
        return;
    }
}

void MasterDataPage::deleteBrandModelAction(int modelId, const QString& name)
{
    if (!requireModuleAction(this, kMasterDataModule, QStringLiteral("delete")))
        return;
    // Any answer but Yes, including closing the box, leaves the model alone.
    if (Dialogs::question(this, QStringLiteral("Delete Model"), QStringLiteral("Delete model \"%1\"?").arg(name),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    // If the data layer refuses the delete, its message is shown and the table is not read again,
    // as nothing has changed.
    if (!DatabaseManager::instance().deleteBrandModel(modelId, &err)) {
        Dialogs::warning(this, QStringLiteral("Delete Model"), err);
        return;
    }
    reloadBrandModels(m_selectedId);
    emit dataChanged();
}

// ---- Unit conversions ----------------------------------------------------------------

void MasterDataPage::manageUnitConversions(int conversionId)
{
    // A conversionId above zero edits that conversion, and zero or less creates one. This one flag
    // decides the right that is checked, the title, the buttons, whether the secondary unit can be
    // chosen, and which write is called.
    const bool editing = conversionId > 0;
    const QString action = editing ? QStringLiteral("edit") : QStringLiteral("create");
    if (!requireModuleAction(this, kMasterDataModule, action))
        return;
    if (m_selectedId <= 0) {
        Dialogs::information(this, QStringLiteral("Add Conversion"), QStringLiteral("Select a base unit first."));
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    const QList<QVariantMap> units = db.getMasterList(QStringLiteral("units"));
    // The list includes the base unit itself, so with fewer than two units the secondary choice
    // would be empty.
    if (units.size() < 2) {
        Dialogs::information(this, QStringLiteral("Add Conversion"), QStringLiteral("Add another unit first."));
        return;
    }
    QString baseName;
    QString baseLabel;
    for (const QVariantMap& u : units) {
        if (u.value(QStringLiteral("id")).toInt() == m_selectedId) {
            baseName = u.value(QStringLiteral("name")).toString();
            const QString s = u.value(QStringLiteral("short_name")).toString();
            // The label adds the short name if there is one: "Box" with "bx" becomes "Box (bx)".
            // The preview uses the plain baseName.
            baseLabel = s.isEmpty() ? baseName : QStringLiteral("%1 (%2)").arg(baseName, s);
        }
    }
    const QString title = editing ? QStringLiteral("Edit Conversion") : QStringLiteral("Add Conversion");

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("conversionDialog"));
    dlg.setWindowTitle(title);
    dlg.setModal(true);
    dlg.setMinimumWidth(480);
    dlg.setStyleSheet(QStringLiteral("QDialog { background:#ffffff; }"));
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("convHeader"));
    // Selecting by object name keeps the gradient on this frame; a bare QFrame rule would also
    // reach the labels inside, as QLabel is a QFrame.
    header->setStyleSheet(QStringLiteral("QFrame#convHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                         "stop:0 #2563eb, stop:1 #3b82f6); }"));
    auto* headLay = new QHBoxLayout(header);
    headLay->setContentsMargins(18, 14, 18, 14);
    headLay->setSpacing(12);
    auto* headerIcon = new QLabel(QStringLiteral("🔁"));
    headerIcon->setFixedSize(36, 36);
    headerIcon->setAlignment(Qt::AlignCenter);
    headerIcon->setStyleSheet(QStringLiteral("background-color:rgba(255,255,255,0.2); border-radius:10px; "
                                             "border:none; color:white; font-size:18px;"));
    headLay->addWidget(headerIcon);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(1);
    auto* headTitle = new QLabel(title);
    headTitle->setStyleSheet(QStringLiteral("color:#ffffff; font-size:15px; font-weight:700; background:transparent; "
                                            "border:none;"));
    auto* headSub = new QLabel(QStringLiteral("Set how many secondary units make 1 base unit"));
    headSub->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.85); font-size:12px; background:transparent; "
                                          "border:none;"));
    titleCol->addWidget(headTitle);
    titleCol->addWidget(headSub);
    headLay->addLayout(titleCol, 1);
    root->addWidget(header);

    auto* body = new QWidget;
    body->setStyleSheet(QStringLiteral("background:#ffffff;"));
    auto* bodyLay = new QVBoxLayout(body);
    bodyLay->setContentsMargins(18, 16, 18, 16);
    bodyLay->setSpacing(12);
    auto* baseEdit = new QLineEdit(baseLabel);
    baseEdit->setObjectName(QStringLiteral("baseEdit"));
    baseEdit->setReadOnly(true);
    bodyLay->addWidget(fieldGroup(QStringLiteral("Base Unit"), baseEdit, false));
    auto* rateRow = new QWidget;
    rateRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* rateLay = new QHBoxLayout(rateRow);
    rateLay->setContentsMargins(0, 0, 0, 0);
    rateLay->setSpacing(12);
    auto* rate = new RateSpinBox;
    rate->setObjectName(QStringLiteral("rate"));
    auto* secondary = new QComboBox;
    secondary->setObjectName(QStringLiteral("secondary"));
    // The base unit is left out so that it cannot be converted to itself. Each entry carries its
    // unit id as item data, which the save reads back, so the label text is free to change.
    for (const QVariantMap& u : units) {
        const int id = u.value(QStringLiteral("id")).toInt();
        if (id == m_selectedId)
            continue;
        const QString n = u.value(QStringLiteral("name")).toString();
        const QString s = u.value(QStringLiteral("short_name")).toString();
        secondary->addItem(s.isEmpty() ? n : QStringLiteral("%1 (%2)").arg(n, s), id);
    }
    rateLay->addWidget(fieldGroup(QStringLiteral("Rate"), rate, true), 2);
    rateLay->addWidget(fieldGroup(QStringLiteral("Secondary Unit"), secondary, true), 3);
    bodyLay->addWidget(rateRow);
    auto* previewBox = new QFrame;
    previewBox->setObjectName(QStringLiteral("convPreview"));
    previewBox->setStyleSheet(QStringLiteral("QFrame#convPreview { background:#EFF6FF; border:1px solid #BFDBFE; "
                                             "border-radius:10px; }"));
    auto* previewLay = new QHBoxLayout(previewBox);
    previewLay->setContentsMargins(14, 10, 14, 10);
    auto* preview = new QLabel;
    preview->setObjectName(QStringLiteral("preview"));
    preview->setTextFormat(Qt::RichText);
    preview->setStyleSheet(QStringLiteral("QLabel { color:#1E3A8A; font-size:14px; font-weight:700; "
                                          "background:transparent; border:none; }"));
    previewLay->addWidget(preview);
    previewLay->addStretch();
    bodyLay->addWidget(previewBox);
    bodyLay->addStretch();
    root->addWidget(body, 1);

    if (editing) {
        for (const QVariantMap& c : db.getUnitConversions(m_selectedId)) {
            if (c.value(QStringLiteral("conversion_id")).toInt() != conversionId)
                continue;
            // findData() gives -1 for a unit that is not in the combo box, and setting that index
            // would clear the selection.
            const int idx = secondary->findData(c.value(QStringLiteral("secondary_unit_id")).toInt());
            if (idx >= 0)
                secondary->setCurrentIndex(idx);
            rate->setValue(c.value(QStringLiteral("rate")).toDouble());
        }
    }
    // An update passes just the conversion id and the rate, so the secondary unit is fixed once
    // the conversion exists.
    secondary->setEnabled(!editing);

    // The label shows rich text, so the unit names are escaped before they go in. With base "Box",
    // rate text "12" and secondary "Piece (pc)" it reads "1 Box = 12 Piece (pc)". The copied
    // pointers stay valid because the dialog owns the widgets and is also the context of the
    // connections.
    auto updatePreview = [=] {
        preview->setText(QStringLiteral("1 %1  =  %2 %3")
                             .arg(baseName.toHtmlEscaped(), rate->text().toHtmlEscaped(),
                                  secondary->currentText().toHtmlEscaped()));
    };
    // The fields were filled before the signals are connected, so the first text has to be set by
    // a direct call.
    updatePreview();
    connect(rate, &QDoubleSpinBox::valueChanged, &dlg, updatePreview);
    connect(secondary, &QComboBox::currentIndexChanged, &dlg, updatePreview);

    auto* footer = new QFrame;
    footer->setObjectName(QStringLiteral("convFooter"));
    footer->setStyleSheet(QStringLiteral("QFrame#convFooter { background:#ffffff; border-top:1px solid #e8edf3; }"));
    auto* footLay = new QHBoxLayout(footer);
    footLay->setContentsMargins(18, 10, 18, 10);
    footLay->setSpacing(10);
    footLay->addStretch();
    QPushButton* cancel = secondaryButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("convCancel"));
    footLay->addWidget(cancel);
    // Stays null when editing, which is why the connection further down is guarded. The doubled
    // ampersand in the label draws a single one instead of marking a shortcut key.
    QPushButton* saveNew = nullptr;
    if (!editing) {
        saveNew = secondaryButton(QStringLiteral("Save && New"));
        saveNew->setObjectName(QStringLiteral("convSaveNew"));
        footLay->addWidget(saveNew);
    }
    QPushButton* save = primaryButton(editing ? QStringLiteral("Update") : QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("convSave"));
    footLay->addWidget(save);
    root->addWidget(footer);
    // Makes Enter trigger the plain save, not "Save && New".
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // Selecting the whole value lets the user type a new rate straight over the old one.
    auto focusRate = [rate] {
        rate->setFocus();
        rate->selectAll();
    };
    // Locals such as dlg, db and the widget pointers are captured by reference. That holds because
    // Dialogs::exec() below blocks until the dialog closes, so this function's variables outlive
    // every click; a dialog merely shown would need other captures.
    auto doSave = [&, editing, conversionId, action](bool again) {
        // Checked again at the write: rights can change while the dialog is open.
        if (!requireModuleAction(&dlg, kMasterDataModule, action))
            return;
        QString err;
        // Changing a rate rewrites the rate of every product using this option; the data
        // layer does that and queues those products in the same transaction.
        const bool ok = editing
            ? db.updateUnitConversion(conversionId, rate->value(), &err)
            : db.saveUnitConversion(m_selectedId, secondary->currentData().toInt(), rate->value(), &err, nullptr);
        // The dialog stays open after a failed write, with the rate and unit as entered, so the
        // user can correct them and try again.
        if (!ok) {
            Dialogs::warning(&dlg, QStringLiteral("Save failed"), err);
            return;
        }
        // Reads the page again while the dialog may still be open, so after "Save && New" the new
        // conversion is already counted behind it.
        reload();
        emit dataChanged();
        // For another entry the fields return to the first unit and a rate of 1. Both setters fire
        // the connected signals when the value changes, so the preview follows without a call
        // here.
        if (again) {
            secondary->setCurrentIndex(0);
            rate->setValue(1);
            focusRate();
        } else {
            dlg.accept();
        }
    };
    if (saveNew)
        connect(saveNew, &QPushButton::clicked, &dlg, [doSave] { doSave(true); });
    connect(save, &QPushButton::clicked, &dlg, [doSave] { doSave(false); });

    focusRate();
    // The result is not needed: doSave() has already written, reloaded and emitted by the time the
    // dialog closes, and cancelling has nothing to undo.
    Dialogs::exec(&dlg);
}
