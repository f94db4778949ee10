// Loading the stored values into the settings page and saving them back.

#include "pages/settings/settingswidget.h"
#include "ui/languagemanager.h"

#include "restaurant/restaurantsettingspanel.h"

#include "auth/authmanager.h"
#include "core/branchsettingskeys.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "data/settings/settingspagestore.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Decides whether the loading methods enable the controls; onSave asks again for the same module
// and action through requireModuleAction, so both must keep naming the same pair.
bool shopSettingsEditAllowed()
{
    return canDo(QStringLiteral("settings"), QStringLiteral("edit"));
}

const QString kDefaultShopName = QStringLiteral("Kestrova Service Center");
const QString kDefaultFooter = QStringLiteral("Goods once sold not returnable. E&OE.");

// The item whose data equals `value`, or item 0.
void selectByData(QComboBox* combo, const QString& value)
{
    // findData gives -1 when nothing matches, and case counts: a stored "A4" does not select an
    // item whose data is "a4". The combo then shows item 0, and the next save stores that item's
    // data.
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Read afresh on each call. A closed database counts as General, the mode in which
// loadShopRestValues shows the bonus option and onSave lets it be stored.
Pharmacy::BusinessMode settingsPageMode()
{
    DatabaseManager& data = DatabaseManager::instance();
    return data.isOpen() ? Pharmacy::businessMode(data.database()) : Pharmacy::General;
}

// The code this computer's numbers carry now, or the one set for the next start.
QString shownDeviceCode()
{
    // onSave compares the typed code with this result, so a code already set for the next start
    // does not count as a change when it is left alone.
    const QString stored = SettingsPageStore::storedDeviceCode();
    return stored.isEmpty() ? DatabaseManager::numberingDeviceTag() : stored;
}

QString deviceCodeNote()
{
    const QString inUse = DatabaseManager::numberingDeviceTag();
    // Written again after the window's language pass: in the machine's language here.
    QString note = LanguageManager::currentText(QStringLiteral("Document numbers drawn on this computer carry \"%1\". "
                                                               "Give every computer of the business its own code."))
                       .arg(inUse);
    // With "A" in use and "B" stored, the note names "A" and adds that "B" is used from the next
    // start. With nothing stored, shownDeviceCode() returns the code in use and the second
    // sentence is left out.
    if (shownDeviceCode() != inUse)
        note += QLatin1Char(' ')
                + LanguageManager::currentText(QStringLiteral("\"%1\" is used from the next start.")).arg(shownDeviceCode());
    return note;
}

} // namespace

// Branch-scoped keys come from the branch store: the current branch's value where branches
// keep their own, defaults in All Branches mode. With one branch an existing shop-wide row
// is the value even when it is empty, so a field the user cleared stays clear; only a key
// with no row at all falls back to what a branch once stored, then to the default.
QString SettingsWidget::getSetting(const QString& key, const QString& def) const
{
    DatabaseManager& data = DatabaseManager::instance();
    const bool branchKey = BranchSettingsKeys::isBranchScoped(key);
    if (branchKey && data.branchSettingsScoped()) {
        // In All Branches mode the store is not read at all: invoice_prefix, for example, shows
        // the "INV" its caller passes as default.
        if (BranchContext::instance().isAllBranches())
            return def;
        return data.branchSetting(key, def, 0);
    }
    QSqlQuery q(data.database());
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(key);
    // Finding a row decides, not what it holds. A query that fails to run is treated like a
    // missing row and goes on to the fallback below.
    if (q.exec() && q.next())
        return q.value(0).toString();
    return branchKey ? data.branchSetting(key, def, 0) : def;
}

// Names the scope the settings belong to: 0 when branches keep no settings of their own, -1 for
// All Branches, otherwise the branch id. loadValues records it in m_loadedScope; a page loaded for
// branch 3 while branch 5 is current gives 3 against 5, and onSave refuses.
int SettingsWidget::loadedScope() const
{
    const BranchContext& ctx = BranchContext::instance();
    if (!DatabaseManager::instance().branchSettingsScoped())
        return 0;
    return ctx.isAllBranches() ? -1 : ctx.branchId();
}

// Connects the upper fields of the shop panel, and the lower ones only if they exist already.
// Calling it twice would connect everything twice.
void SettingsWidget::watchForEdits()
{
    const QList<QLineEdit*> edits = {editShop,          editShopSub,        editPhone,      editAddress,
                                     editEmail,         editTaxInfo,        editInvoicePrefix, editInvoiceHeading,
                                     editFooterText,    editWebsite};
    // textEdited fires for typing but not for setText, so filling these fields from code does not
    // mark the page. The combos below use currentIndexChanged, which fires for both; there
    // markDirty relies on m_loading.
    for (QLineEdit* edit : edits)
        connect(edit, &QLineEdit::textEdited, this, &SettingsWidget::markDirty);
    const QList<QComboBox*> combos = {comboCurrency, comboLanguage, comboInvoiceType, comboPosPrintType};
    for (QComboBox* combo : combos)
        connect(combo, &QComboBox::currentIndexChanged, this, &SettingsWidget::markDirty);
    if (shopPanelComplete())
        watchShopRestEdits();
}

// Expects the lower part of the panel to exist and does not test for it; watchForEdits asks
// shopPanelComplete() first.
void SettingsWidget::watchShopRestEdits()
{
    connect(editDeviceCode, &QLineEdit::textEdited, this, &SettingsWidget::markDirty);
    const QList<QComboBox*> combos = {comboA4Template, comboLabelSize, comboCashDrawerPrinter};
    for (QComboBox* combo : combos)
        connect(combo, &QComboBox::currentIndexChanged, this, &SettingsWidget::markDirty);
    const QList<QCheckBox*> checks = {chkSerialTracking, chkBatchExpiry, chkWarehouse, chkBonus, chkCashDrawer};
    // toggled also fires for setChecked, so code that fills these boxes must hold m_loading or the
    // page counts as edited.
    for (QCheckBox* check : checks)
        connect(check, &QCheckBox::toggled, this, &SettingsWidget::markDirty);
    connect(spinExpiryWarnDays, &QSpinBox::valueChanged, this, &SettingsWidget::markDirty);
}

// clicked and activated come from the user alone, so setting these boxes and combos from code
// leaves the page unmarked even while m_loading is false.
void SettingsWidget::watchPaymentEdits()
{
    for (QCheckBox* check : std::as_const(m_payMethodEnabledChecks))
        connect(check, &QCheckBox::clicked, this, &SettingsWidget::markDirty);
    for (QComboBox* combo : std::as_const(m_payAccountCombos))
        connect(combo, &QComboBox::activated, this, &SettingsWidget::markDirty);
}

// The pharmacy panel's fields are saved by the same button, so they mark the page too.
void SettingsWidget::watchPharmacyEdits()
{
    for (QLineEdit* edit : {editPhName, editPhAddress, editPhPhone, editPhLicenseNo, editPhLicenseHolder,
                            editPhLicenseExpiry, editPhDefaultUnit, editPhInvoiceFooter}) {
        // Each pointer is tested by itself, so a field that was not made is skipped and the others
        // are still watched.
        if (edit)
            connect(edit, &QLineEdit::textEdited, this, &SettingsWidget::markDirty);
    }
    for (QCheckBox* check : {chkPhEnabled, chkPhBatch, chkPhExpiry, chkPhFefo, chkPhBlockExpired, chkPhAntibiotic,
                             chkPhControlled, chkPhRx, chkPhMrp, chkPhInvGeneric, chkPhInvBatch}) {
        if (check)
            connect(check, &QCheckBox::toggled, this, &SettingsWidget::markDirty);
    }
    for (QComboBox* combo : {comboPhWarnDays, comboPhBatchSel}) {
        if (combo)
            connect(combo, &QComboBox::currentIndexChanged, this, &SettingsWidget::markDirty);
    }
}

// The one place that sets m_dirty. Changes made while values are being loaded are ignored;
// loadValues and onSave clear the flag again.
void SettingsWidget::markDirty()
{
    if (!m_loading)
        m_dirty = true;
}

// Keeps the flag even when the bar has not been made, and shows or hides the bar when it has.
void SettingsWidget::setStale(bool stale)
{
    m_stale = stale;
    if (!m_staleBar)
        return;
    if (stale) {
        // Picks the message. A changed scope means that Save will be refused, so only Reload is
        // offered; with the same scope the stored values alone moved on, and Save may still
        // overwrite them.
        const bool otherBranch = loadedScope() != m_loadedScope;
        m_staleText->setText(
            otherBranch ? QStringLiteral("Another branch was selected while these settings had unsaved changes. "
                                         "They still show the branch they were loaded for and cannot be saved "
                                         "here; Reload shows this branch's settings.")
                        : QStringLiteral("The stored settings changed (sync brought new values) while you had "
                                         "unsaved changes. Save keeps yours; Reload shows the stored values."));
    }
    m_staleBar->setVisible(stale);
}

// The branch changed or sync refreshed the branch settings. Unsaved edits are never
// overwritten: the page keeps them and says the stored values moved on.
void SettingsWidget::onStoredSettingsChanged()
{
    if (!m_ready)
        return;
    // Keeping the edits also keeps the old m_loadedScope. That is what lets onSave tell a branch
    // switch, which it refuses, from a sync of the same branch, which it lets through.
    if (m_dirty) {
        setStale(true);
        return;
    }
    onLoad();
}

// Replaces whatever the fields hold and clears m_dirty, so unsaved edits are lost;
// onStoredSettingsChanged calls it only when there are none.
void SettingsWidget::onLoad()
{
    if (!m_ready)
        return;
    // Runs before loadValues, so that anything it changes in the stored settings is already in
    // what the fields read.
    AuthManager::instance().applyBusinessSettingsToLocal();
    loadValues();
}

void SettingsWidget::loadValues()
{
    DatabaseManager& data = DatabaseManager::instance();
    // Set before the first control is touched: the combos and check boxes signal changes made by
    // code as well, and would mark a page that was merely loaded.
    m_loading = true;

    refreshAccountInfo();
    onRefreshConflicts();
    loadPaymentMappings();

    editShop->setText(getSetting(QStringLiteral("shop_name"), kDefaultShopName));
    editShopSub->setText(getSetting(QStringLiteral("shop_sub"), QString()));
    editPhone->setText(getSetting(QStringLiteral("shop_phone"), QString()));
    editAddress->setText(getSetting(QStringLiteral("shop_address"), QString()));
    editEmail->setText(getSetting(QStringLiteral("shop_email"), QString()));
    editTaxInfo->setText(getSetting(QStringLiteral("shop_tax"), QString()));

    // An exact code first; then older stored forms (a symbol, or a label that holds the
    // code); then the first choice.
    const QString currency = getSetting(QStringLiteral("currency"), QStringLiteral("৳"));
    int currencyIndex = comboCurrency->findData(currency, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // Runs only when the exact search failed, and stops at the first hit. A stored "BDT - Taka"
    // gives -1 above but contains the code "BDT", so that item is taken. Empty codes are skipped
    // because every string contains the empty one.
    for (int i = 0; currencyIndex < 0 && i < comboCurrency->count(); ++i) {
        const QString code = comboCurrency->itemData(i).toString();
        if (!code.isEmpty() && currency.contains(code, Qt::CaseSensitive))
            currencyIndex = i;
    }
    // Saving writes the chosen item's data, so an older stored form is replaced by that item's
    // code at the next save.
    comboCurrency->setCurrentIndex(currencyIndex >= 0 ? currencyIndex : 0);

    // The position carries the meaning: item 1 is "bn" and any other stored value shows item 0.
    // onSave and showLanguage use the same two positions, so the order of the items must not
    // change.
    comboLanguage->setCurrentIndex(getSetting(QStringLiteral("language"), QStringLiteral("en")) == QLatin1String("bn") ? 1 : 0);
    editInvoicePrefix->setText(getSetting(QStringLiteral("invoice_prefix"), QStringLiteral("INV")));
    editInvoiceHeading->setText(getSetting(QStringLiteral("invoice_heading"), QStringLiteral("INVOICE")));
    selectByData(comboInvoiceType, getSetting(QStringLiteral("invoice_type"), QStringLiteral("a4")));
    selectByData(comboPosPrintType, getSetting(QStringLiteral("pos_print_type"), QString()));

    editFooterText->setText(getSetting(QStringLiteral("footer_text"), kDefaultFooter));
    editWebsite->setText(getSetting(QStringLiteral("website"), QString()));

    // The path lives in m_logoPath and not in a field; onSave stores it from there.
    m_logoPath = getSetting(QStringLiteral("shop_logo"), QString());
    refreshLogoPreview();

    // The values are shown to whoever may view them; what "Save Settings" stores is changed
    // only by a role that may edit settings (the cloud takes them from no other), in a branch
    // it may write.
    const bool canEdit = data.canWriteBranchSettings(0) && shopSettingsEditAllowed();
    // The save button is in the list too, so a page that can only be viewed cannot start a save.
    // onSave still checks for itself, as the branch or role may differ by the time it is pressed.
    const QList<QWidget*> branchControls = {
        btnSaveSettings,    editShop,         editShopSub,      editPhone,         editAddress,
        editEmail,          editTaxInfo,      comboCurrency,    comboLanguage,     editInvoicePrefix,
        editInvoiceHeading, comboInvoiceType, comboPosPrintType, editFooterText,   editWebsite,
        btnChooseLogo,      btnClearLogo};
    for (QWidget* w : branchControls)
        w->setEnabled(canEdit);
    btnSaveSettings->setToolTip(shopSettingsEditAllowed() ? QString()
                                                          : PermissionGuardDetail::deniedTip(QStringLiteral("settings"),
                                                                                             QStringLiteral("edit")));
    // Needs the payment boxes in their final state, because a box that is not ticked keeps its
    // account chooser disabled; hence after loadPaymentMappings.
    applyPaymentEditRights();

    loadPharmacySettings();

    if (shopPanelComplete())
        loadShopRestValues();

    // Recorded once the fields are filled, so it names the scope they really show. m_loading falls
    // after the last setter, and m_dirty is cleared so that the page starts without edits.
    m_loadedScope = loadedScope();
    m_loading = false;
    m_dirty = false;
    setStale(false);
}

// The lower part of the shop panel, once it is made: loaded with the rest of the page, or
// from the file when it is made later (it cannot hold edits before it exists).
void SettingsWidget::loadShopRestValues()
{
    if (!shopPanelComplete())
        return;
    DatabaseManager& data = DatabaseManager::instance();
    // The former state is put back at the end rather than false: when loadValues calls this its
    // own loading is not over, while a call by itself returns to normal watching.
    const bool wasLoading = m_loading;
    m_loading = true;

    chkSerialTracking->setChecked(data.isSerialTrackingEnabled());
    chkBatchExpiry->setChecked(data.isBatchExpiryEnabled());
    spinExpiryWarnDays->setValue(data.expiryWarningDays());
    const bool mayEdit = shopSettingsEditAllowed();
    // Uses the box set just above, so the order matters: the warning days can be changed only
    // while batch expiry is ticked and the role may edit.
    spinExpiryWarnDays->setEnabled(mayEdit && chkBatchExpiry->isChecked());
    // These controls depend on the role alone. The template and the cash drawer controls further
    // down also need a branch that may be written.
    for (QWidget* w : {static_cast<QWidget*>(chkSerialTracking), static_cast<QWidget*>(chkBatchExpiry),
                       static_cast<QWidget*>(chkWarehouse), static_cast<QWidget*>(chkBonus),
                       static_cast<QWidget*>(comboLabelSize), static_cast<QWidget*>(editDeviceCode)})
        w->setEnabled(mayEdit);
    chkWarehouse->setChecked(data.isWarehouseEnabled());
    chkBonus->setChecked(data.isBonusEnabled());

    selectByData(comboA4Template, getSetting(QStringLiteral("a4_invoice_template"), QStringLiteral("classic")));
    updateA4Preview();

    chkCashDrawer->setChecked(getSetting(QStringLiteral("cash_drawer_enabled"), QStringLiteral("0")) == QLatin1String("1"));
    const QString drawerPrinter = getSetting(QStringLiteral("cash_drawer_printer"), QString());
    // The list is filled before the selection, since a printer can be selected only if it is among
    // the items; otherwise item 0 would be shown and saved instead of the stored one.
    if (!drawerPrinter.isEmpty())
        fillCashDrawerPrinters();
    selectByData(comboCashDrawerPrinter, drawerPrinter);

    selectByData(comboLabelSize, getSetting(QStringLiteral("job_label_size"), QStringLiteral("small")));

    editDeviceCode->setText(shownDeviceCode());
    lblDeviceCode->setText(deviceCodeNote());

    const bool canEdit = data.canWriteBranchSettings(0) && mayEdit;
    for (QWidget* w : {static_cast<QWidget*>(comboA4Template), static_cast<QWidget*>(chkCashDrawer),
                       static_cast<QWidget*>(comboCashDrawerPrinter)})
        w->setEnabled(canEdit);

    if (settingsPageMode() != Pharmacy::General) {
        // Unticked as well as hidden, so a tick the user cannot see does not linger. m_loading is
        // still true here, so this does not count as an edit.
        chkBonus->setChecked(false);
        chkBonus->setVisible(false);
    } else {
        chkBonus->setVisible(true);
    }
    m_loading = wasLoading;
}

// Checks and questions come first, and a return from them leaves the stored settings alone. After
// SettingsPageStore::save each step is stored by itself: payments, restaurant, numbering code,
// stock, warehouse, pharmacy, then the sync queue. A step that returns early skips the later ones
// but does not undo the earlier ones.
void SettingsWidget::onSave()
{
    if (!m_ready)
        return;
    // The save reads controls from the lower part of the panel, such as the numbering code and the
    // warehouse box, so they must exist even if that part was not made before.
    ensureShopPanelComplete();
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.canWriteBranchSettings(0)) {
        Dialogs::warning(this, QStringLiteral("Read only"),
                         QStringLiteral("Select one authorized branch before saving settings. All Branches is read-only."));
        return;
    }
    if (!requireModuleAction(this, QStringLiteral("settings"), QStringLiteral("edit")))
        return;
    // Values loaded for one branch are never written into another.
    if (m_loadedScope != loadedScope()) {
        Dialogs::warning(this, QStringLiteral("Settings"),
                         QStringLiteral("These settings were loaded for another branch. Press Reload to show this "
                                        "branch's settings before saving."));
        setStale(true);
        return;
    }
    // Brought to one form before comparing: " b2 " becomes "B2", and if "B2" is the code shown,
    // nothing has changed and setDeviceCode is not called.
    const QString deviceCode = editDeviceCode->text().trimmed().toUpper();
    const bool deviceCodeChanged = deviceCode != shownDeviceCode();

    // Asked before anything is written, so that Cancel leaves every stored value as it was.
    const bool wantWarehouse = chkWarehouse->isChecked();
    // The state before the save, needed again below to put the box back after a failure and to
    // announce only a real change.
    const bool wasWarehouse = data.isWarehouseEnabled();
    bool moveStock = false;
    if (wasWarehouse && !wantWarehouse) {
        const QMessageBox::StandardButton answer = Dialogs::question(
            this, LanguageManager::currentText(QStringLiteral("Disable Warehouse")),
            LanguageManager::currentText(QStringLiteral(
                "Turn Warehouse Management off?\n\nMove the stock kept in the other warehouses to the Main Store?")),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Anything but Yes or No ends the save and ticks the box again. No goes on: the warehouse
        // is switched off and consolidateAllStockToMain is not called.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
            chkWarehouse->setChecked(true);
            return;
        }
        moveStock = answer == QMessageBox::Yes;
    }

    const Pharmacy::BusinessMode mode = settingsPageMode();
    if (mode != Pharmacy::General)
        chkBonus->setChecked(false);

    SettingsPageStore::Values page;
    // Only collects the pairs in page; nothing is stored until SettingsPageStore::save. The keys
    // must match those the loading methods pass to getSetting, or a saved value would not come
    // back into its field.
    const auto put = [&page](const char* key, const QString& value) {
        page.values.append({QString::fromLatin1(key), value});
    };
    put("shop_name", editShop->text().trimmed());
    put("shop_sub", editShopSub->text().trimmed());
    put("shop_phone", editPhone->text().trimmed());
    put("shop_address", editAddress->text().trimmed());
    put("shop_email", editEmail->text().trimmed());
    put("shop_tax", editTaxInfo->text().trimmed());
    put("currency", comboCurrency->currentData().toString());
    const bool bengali = comboLanguage->currentIndex() == 1;
    put("language", bengali ? QStringLiteral("bn") : QStringLiteral("en"));
    put("invoice_prefix", editInvoicePrefix->text().trimmed());
    put("invoice_heading", editInvoiceHeading->text().trimmed());
    put("invoice_type", comboInvoiceType->currentData().toString());
    put("a4_invoice_template", comboA4Template->currentData().toString());
    put("pos_print_type", comboPosPrintType->currentData().toString());
    put("cash_drawer_enabled", chkCashDrawer->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put("cash_drawer_printer", comboCashDrawerPrinter->currentData().toString());
    put("footer_text", editFooterText->text().trimmed());
    put("website", editWebsite->text().trimmed());
    put("job_label_size", comboLabelSize->currentData().toString());
    put("shop_logo", m_logoPath);
    page.serialTracking = chkSerialTracking->isChecked();
    // The mode is tested here too, so a business that is not General stores bonus as off whatever
    // the box says.
    page.bonus = chkBonus->isChecked() && mode == Pharmacy::General;
    page.batchExpiry = chkBatchExpiry->isChecked();
    page.expiryWarningDays = spinExpiryWarnDays->value();

    QString error;
    // The pharmacy record is checked before anything is written, so a refusal leaves every
    // stored setting as it was; it is not checked (nor saved) while its panel is not offered
    // or not yet opened.
    if (pharmacyPanelBuilt() && pharmacyPanelOffered()) {
        Pharmacy::Config pharmacy;
        // Validation runs only if the fields could be read into a record; error then holds the
        // text of whichever of the two refused.
        if (!pharmacyConfigFromFields(&pharmacy, &error) || !Pharmacy::validateConfig(pharmacy, mode, &error)) {
            Dialogs::warning(this, QStringLiteral("Settings Not Saved"),
                             QStringLiteral("The pharmacy settings are not valid; nothing was changed.\n\n%1").arg(error));
            return;
        }
    }
    // The warning tells the user that nothing was changed, so this call has to store the whole
    // page or none of it.
    if (!SettingsPageStore::save(page, &error)) {
        Dialogs::warning(this, QStringLiteral("Settings Not Saved"),
                         QStringLiteral("The settings could not be saved; nothing was changed.\n\n%1").arg(error));
        return;
    }
    savePaymentMappings();
    // The restaurant's printing and seat options are saved while its panel is offered.
    if (m_restaurantPanel && m_restaurantNavBtn && !m_restaurantNavBtn->isHidden()) {
        QString restaurantError;
        // A refusal here is only reported; the settings stored above stay and the save goes on.
        if (!m_restaurantPanel->save(&restaurantError))
            Dialogs::warning(this, QStringLiteral("Restaurant Settings"),
                             QStringLiteral("The restaurant options could not all be saved.\n\n%1").arg(restaurantError));
    }
    // Cleared as soon as the main values are stored and before languageChanged is sent, so a
    // reload caused by that signal does not find the page marked as edited.
    m_dirty = false;
    setStale(false);
    emit languageChanged(bengali);

    // The settings are stored by now: a refused numbering code is reported, and the rest of
    // the save (stock move, sync) still runs.
    if (deviceCodeChanged && !SettingsPageStore::setDeviceCode(deviceCode, &error))
        Dialogs::warning(this, QStringLiteral("Numbering Code"), error);
    // Read back instead of keeping the typed text: after a refusal the field shows the code that
    // still holds, after a change the new one, with the note about the next start.
    editDeviceCode->setText(shownDeviceCode());
    lblDeviceCode->setText(deviceCodeNote());

    // The stock moves before the warehouse is switched off. If the move fails, the switch below is
    // not reached and warehouse management stays on; the box is ticked again to show that.
    if (moveStock && !data.consolidateAllStockToMain(&error)) {
        Dialogs::warning(this, QStringLiteral("Warehouse"),
                         error.isEmpty() ? QStringLiteral("Could not move stock to Main Store.") : error);
        chkWarehouse->setChecked(true);
        return;
    }
    // A refused numbering code may have left its text in error. Without this, a warehouse failure
    // that brings no text of its own would show that one instead of the fallback.
    error.clear();
    if (!data.setWarehouseEnabled(wantWarehouse, &error)) {
        Dialogs::warning(this, QStringLiteral("Warehouse"),
                         error.isEmpty() ? QStringLiteral("Could not update warehouse setting.") : error);
        chkWarehouse->setChecked(wasWarehouse);
        return;
    }
    // setWarehouseEnabled is called on every save that gets this far; the signal is sent only when
    // the state really differs.
    if (wasWarehouse != wantWarehouse)
        emit warehouseSettingChanged();

    // The pharmacy record is part of what is saved on this device, before anything is
    // queued: a business whose settings cannot be queued keeps its pharmacy rules too. A
    // refused record has shown why; the page does not then claim success.
    if (!savePharmacySettings())
        return;
    AuthManager& auth = AuthManager::instance();
    // A failure here undoes nothing: the values remain on this device and the user is told so in
    // place of the success message.
    if (!auth.queueCurrentBusinessSettings(false)) {
        Dialogs::warning(this, QStringLiteral("Settings Saved Locally"),
                         QStringLiteral("Settings were saved on this device, but could not be queued for vEdizu "
                                        "sync.\n\n%1")
                             .arg(auth.lastError()));
        return;
    }
    Dialogs::information(this, QStringLiteral("Saved"), QStringLiteral("Settings saved successfully."));
}

// Takes effect at once, outside the Save button: it stores dark_mode itself and leaves m_dirty
// alone. A failed write is only logged and a failed queueing only reported; themeChanged is sent
// in either case.
void SettingsWidget::onThemeToggled(bool checked)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(QStringLiteral("dark_mode"));
    q.addBindValue(checked ? QStringLiteral("1") : QStringLiteral("0"));
    if (!q.exec())
        qWarning().noquote() << "Dark mode preference not stored:" << q.lastError().text();
    AuthManager& auth = AuthManager::instance();
    if (!auth.queueCurrentBusinessSettings(false)) {
        Dialogs::warning(this, QStringLiteral("Settings Saved Locally"),
                         QStringLiteral("The theme was saved locally, but could not be queued for vEdizu sync.\n\n%1")
                             .arg(auth.lastError()));
    }
    emit themeChanged(checked);
}

void SettingsWidget::applyPaymentEditRights()
{
    const bool canEdit = DatabaseManager::instance().canWriteBranchSettings(0) && shopSettingsEditAllowed();
    for (QCheckBox* check : std::as_const(m_payMethodEnabledChecks))
        check->setEnabled(canEdit);
    // A switched-off method keeps its chooser disabled.
    for (auto it = m_payAccountCombos.cbegin(); it != m_payAccountCombos.cend(); ++it) {
        // Boxes and choosers share their keys. A chooser without a box gets a null pointer here
        // and follows canEdit alone.
        const QCheckBox* check = m_payMethodEnabledChecks.value(it.key());
        it.value()->setEnabled(canEdit && (!check || check->isChecked()));
    }
}

// Shows a language without treating it as an edit. The blocker lives until the method returns and
// holds back currentIndexChanged, so markDirty is not called; the next save still stores the
// language shown.
void SettingsWidget::showLanguage(bool bengali)
{
    if (!comboLanguage)
        return;
    const QSignalBlocker quiet(comboLanguage);
    comboLanguage->setCurrentIndex(bengali ? 1 : 0);
}
