// The "Pharmacy Settings" panel: batch, expiry and point-of-sale rules for medicines and
// the pharmacy's identity and drug licence printed on its invoices.

#include "pages/settings/settingswidget.h"

#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "pages/settings/settingslayoutkit.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/phrasebook.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace SettingsKit;

namespace {

// Stands in for a stored warning period that the combo does not list, and for the combo itself
// when it was never made. Keep it one of the combo's own values (30, 60, 90, 180): the fallback
// looks it up there, and a value not listed would leave the combo with no current entry.
constexpr int kPharmacyDefaultWarnDays = 90;
// Item data of the manual entry, written when the combo is filled and compared when it is loaded
// and read back. All three places must use the same text; the caption the user sees plays no part
// in the comparison.
const QString kManualBatchSelection = QStringLiteral("Manual");

// A field that does not exist reads as empty text, so callers need no null check unless they want
// another default, as the medicine unit does.
QString pharmacyFieldText(const QLineEdit* edit)
{
    return edit ? edit->text().trimmed() : QString();
}

// A missing box counts as unchecked.
bool pharmacyFlag(const QCheckBox* check)
{
    return check && check->isChecked();
}

} // namespace

// Creates the controls without giving them stored values; loadPharmacyFields fills them later. The
// controls are made without a parent and get one through the layouts they are added to.
QWidget* SettingsWidget::buildPharmacyPanel()
{
    QVBoxLayout* root = nullptr;
    QWidget* page = makePanel(&root);

    QVBoxLayout* rules = nullptr;
    QFrame* rulesCard = SettingsKit::makeSection(&rules, QStringLiteral("📦"), QStringLiteral("Batch, Expiry & POS Rules"),
                                    QStringLiteral("Stock and sale behaviour for medicines"), QStringLiteral("#2563eb"));
    // The pointer is taken by reference, so the call sets the class member itself. The layout is
    // captured by value, which is why makeSection must have filled in rules before this lambda is
    // made.
    const auto addChk = [rules](QCheckBox*& member, const QString& text) {
        member = new QCheckBox(text);
        rules->addWidget(member);
    };
    addChk(chkPhEnabled, QStringLiteral("Pharmacy features enabled"));
    addChk(chkPhBatch, QStringLiteral("Batch tracking"));
    addChk(chkPhExpiry, QStringLiteral("Expiry tracking"));
    addChk(chkPhFefo, QStringLiteral("FEFO selling (earliest expiry first)"));
    addChk(chkPhBlockExpired, QStringLiteral("Block sale of expired medicine"));
    addChk(chkPhAntibiotic, QStringLiteral("Antibiotic control (pharmacist confirmation)"));
    addChk(chkPhControlled, QStringLiteral("Controlled medicine rules"));
    addChk(chkPhRx, QStringLiteral("Confirm prescription-required medicines at sale"));
    addChk(chkPhMrp, QStringLiteral("Enforce MRP (sale price must not exceed MRP)"));

    comboPhWarnDays = new QComboBox;
    // The number goes into the item data beside the caption, e.g. "90 days" carries 90. Loading
    // and saving use only the data, so the wording can change without touching stored settings.
    for (const int days : {30, 60, 90, 180})
        comboPhWarnDays->addItem(QStringLiteral("%1 days").arg(days), days);
    auto* warnRow = new QHBoxLayout;
    warnRow->addWidget(new QLabel(QStringLiteral("Expiry warning days")));
    warnRow->addWidget(comboPhWarnDays);
    warnRow->addStretch();
    rules->addLayout(warnRow);
    comboPhBatchSel = new QComboBox;
    comboPhBatchSel->addItem(QStringLiteral("Automatic (FEFO)"), QStringLiteral("Auto"));
    comboPhBatchSel->addItem(QStringLiteral("Manual selection"), kManualBatchSelection);
    auto* batchRow = new QHBoxLayout;
    batchRow->addWidget(new QLabel(QStringLiteral("Batch selection at POS")));
    batchRow->addWidget(comboPhBatchSel);
    batchRow->addStretch();
    rules->addLayout(batchRow);
    root->addWidget(rulesCard);

    QVBoxLayout* identity = nullptr;
    QFrame* identityCard = SettingsKit::makeSection(&identity, QStringLiteral("📜"), QStringLiteral("Pharmacy Identity & Licence"),
                                       QStringLiteral("Shown on pharmacy invoices where configured"),
                                       QStringLiteral("#7c3aed"));
    const auto addEdit = [identity](QLineEdit*& member, const QString& caption, const QString& placeholder) {
        auto* label = new QLabel(caption);
        label->setStyleSheet(QStringLiteral("font-size:11.5px; font-weight:600; color:#475569;"));
        identity->addWidget(label);
        member = new QLineEdit;
        // A placeholder is only a hint: an untouched field still reads as empty, and the sample
        // text is not saved.
        member->setPlaceholderText(placeholder);
        identity->addWidget(member);
    };
    addEdit(editPhName, QStringLiteral("Pharmacy name"), QStringLiteral("Required for pharmacy invoices"));
    addEdit(editPhAddress, QStringLiteral("Address"), QString());
    addEdit(editPhPhone, QStringLiteral("Phone"), QString());
    addEdit(editPhLicenseNo, QStringLiteral("Drug licence number"), QStringLiteral("Required in Pharmacy mode"));
    addEdit(editPhLicenseHolder, QStringLiteral("Licence holder"), QString());
    addEdit(editPhLicenseExpiry, QStringLiteral("Licence expiry (YYYY-MM-DD)"), QStringLiteral("2027-12-31"));
    addEdit(editPhDefaultUnit, QStringLiteral("Default medicine unit"), QStringLiteral("Tablet"));
    addEdit(editPhInvoiceFooter, QStringLiteral("Invoice footer"), QString());
    chkPhInvGeneric = new QCheckBox(QStringLiteral("Show generic name on invoice"));
    // A check box takes a single & in its caption as a shortcut mark, so this caption goes through
    // buttonText first.
    chkPhInvBatch = new QCheckBox(Phrasebook::buttonText(QStringLiteral("Show batch & expiry on invoice")));
    identity->addWidget(chkPhInvGeneric);
    identity->addWidget(chkPhInvBatch);
    root->addWidget(identityCard);
    // Takes up the spare height, so the two cards stay at the top.
    root->addStretch();
    return page;
}

// Asks the database on every call, so a changed business mode counts from the next call on. The
// open check comes first because the mode can only be read from an open database.
bool SettingsWidget::pharmacyPanelOffered() const
{
    DatabaseManager& data = DatabaseManager::instance();
    return data.isOpen() && Pharmacy::businessMode(data.database()) == Pharmacy::Pharmacy;
}

// Also applies the navigation rules of the business mode; the pharmacy record is read only
// while its panel is offered, and when the pharmacy tables cannot be prepared the page
// keeps what it showed.
void SettingsWidget::loadPharmacySettings()
{
    // Done before the fields' own checks, so the navigation is updated even when the pharmacy
    // panel is not built or not offered.
    applyNavVisibility();
    loadPharmacyFields();
}

void SettingsWidget::loadPharmacyFields()
{
    if (!pharmacyPanelBuilt() || !pharmacyPanelOffered())
        return;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString error;
    if (!service.initialize(&error))
        return;
    // The earlier value is restored at the end instead of plain false: when a caller is itself
    // loading, the flag stays true until that caller is done.
    const bool wasLoading = m_loading;
    m_loading = true; // filling the fields is no edit of the user's
    const Pharmacy::Config config = Pharmacy::loadConfig(service.db());
    // Pairs each box with its stored flag. A new switch has to be added here, in
    // buildPharmacyPanel and in pharmacyConfigFromFields, or it will not be shown or not be saved.
    const QList<QPair<QCheckBox*, bool>> flags = {
        {chkPhEnabled, config.pharmacyEnabled},        {chkPhBatch, config.batchTracking},
        {chkPhExpiry, config.expiryTracking},          {chkPhFefo, config.fefoSelling},
        {chkPhBlockExpired, config.blockExpired},      {chkPhAntibiotic, config.antibioticControl},
        {chkPhControlled, config.controlledRules},     {chkPhRx, config.prescriptionConfirm},
        {chkPhMrp, config.mrpEnforcement},             {chkPhInvGeneric, config.showGenericOnInvoice},
        {chkPhInvBatch, config.showBatchOnInvoice}};
    for (const auto& [check, on] : flags) {
        if (check)
            check->setChecked(on);
    }
    if (comboPhWarnDays) {
        // A stored 45 is not in the list, so findData gives -1 and the 90 entry at index 2 is
        // chosen; the next save then stores 90.
        int index = comboPhWarnDays->findData(config.expiryWarningDays);
        if (index < 0)
            index = comboPhWarnDays->findData(kPharmacyDefaultWarnDays);
        comboPhWarnDays->setCurrentIndex(index);
    }
    if (comboPhBatchSel) {
        const int index =
            comboPhBatchSel->findData(config.manualBatchSelection ? kManualBatchSelection : QStringLiteral("Auto"));
        // Falls back to the first entry, the automatic one.
        comboPhBatchSel->setCurrentIndex(index >= 0 ? index : 0);
    }
    const QList<QPair<QLineEdit*, QString>> texts = {
        {editPhName, config.pharmacyName},           {editPhAddress, config.address},
        {editPhPhone, config.phone},                 {editPhLicenseNo, config.drugLicenseNo},
        {editPhLicenseHolder, config.drugLicenseHolder}, {editPhLicenseExpiry, config.drugLicenseExpiry},
        {editPhDefaultUnit, config.defaultUnit},     {editPhInvoiceFooter, config.invoiceFooter}};
    for (const auto& [edit, text] : texts) {
        if (edit)
            edit->setText(text);
    }
    m_loading = wasLoading;
}

// Turns the fields into a record without saving it. The result is written to out only on success;
// on failure out is untouched and the message comes from initialize.
bool SettingsWidget::pharmacyConfigFromFields(Pharmacy::Config* out, QString* error) const
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize(error))
        return false;
    // Starts from the stored record, not an empty one, so anything in it that has no control on
    // this panel survives the save.
    Pharmacy::Config config = Pharmacy::loadConfig(service.db());
    config.pharmacyEnabled = pharmacyFlag(chkPhEnabled);
    config.batchTracking = pharmacyFlag(chkPhBatch);
    config.expiryTracking = pharmacyFlag(chkPhExpiry);
    config.fefoSelling = pharmacyFlag(chkPhFefo);
    config.blockExpired = pharmacyFlag(chkPhBlockExpired);
    config.antibioticControl = pharmacyFlag(chkPhAntibiotic);
    config.controlledRules = pharmacyFlag(chkPhControlled);
    config.prescriptionConfirm = pharmacyFlag(chkPhRx);
    config.mrpEnforcement = pharmacyFlag(chkPhMrp);
    config.showGenericOnInvoice = pharmacyFlag(chkPhInvGeneric);
    config.showBatchOnInvoice = pharmacyFlag(chkPhInvBatch);
    config.expiryWarningDays = comboPhWarnDays ? comboPhWarnDays->currentData().toInt() : kPharmacyDefaultWarnDays;
    // Only the manual entry gives true; a missing combo or another choice means automatic
    // selection.
    config.manualBatchSelection = comboPhBatchSel && comboPhBatchSel->currentData().toString() == kManualBatchSelection;
    config.pharmacyName = pharmacyFieldText(editPhName);
    config.address = pharmacyFieldText(editPhAddress);
    config.phone = pharmacyFieldText(editPhPhone);
    config.drugLicenseNo = pharmacyFieldText(editPhLicenseNo);
    config.drugLicenseHolder = pharmacyFieldText(editPhLicenseHolder);
    config.drugLicenseExpiry = pharmacyFieldText(editPhLicenseExpiry);
    // The missing field is tested here because pharmacyFieldText would turn it into empty text. A
    // field that exists but is blank still gives empty text.
    config.defaultUnit = editPhDefaultUnit ? pharmacyFieldText(editPhDefaultUnit) : QStringLiteral("Tablet");
    config.invoiceFooter = pharmacyFieldText(editPhInvoiceFooter);
    *out = config;
    return true;
}

// Returns true also when there is nothing to save, so other business modes are not held up by this
// panel. False comes only after the user has been shown a warning.
bool SettingsWidget::savePharmacySettings()
{
    if (!pharmacyPanelBuilt() || !pharmacyPanelOffered())
        return true;
    Pharmacy::Config config;
    QString error;
    if (!pharmacyConfigFromFields(&config, &error)) {
        Dialogs::warning(this, QStringLiteral("Pharmacy"), error);
        return false;
    }
    // Drops any text left by the first step, so that the emptiness test below speaks only of
    // saveConfig.
    error.clear();
    if (!Pharmacy::saveConfig(Pharmacy::PharmacyService::instance().db(), config, &error)) {
        Dialogs::warning(this, QStringLiteral("Pharmacy settings"),
                         error.isEmpty() ? QStringLiteral("Could not save pharmacy settings.") : error);
        return false;
    }
    // Reads the record back, so the fields show what was stored, such as text without its outer
    // spaces, and the navigation rules are applied again.
    loadPharmacySettings();
    return true;
}
