// The workspace's "Pharmacy Settings" tab: the pharmacy switches, the expiry warning window,
// the batch selection at the counter, the shop block of pharmacy invoices, and a sync run.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/combokeys.h"
#include "ui/permissionguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

using PharmacyTableKit::btn;

namespace {

// Ties one check box to one bool of the configuration through a pointer to member. Building,
// loading and saving walk the same table, so a new switch needs only a row.
struct SettingsSwitch
{
    // Must be unique in the table: it is the key in m_checks and the tail of the object name, so
    // "enabled" gives "ph_check_enabled". A duplicate would replace the earlier box in the map,
    // which would then be neither filled nor read.
    const char* key;
    const char* caption;
    bool Pharmacy::Config::*member;
};

const SettingsSwitch kSettingsSwitches[] = {
    {"enabled", QT_TRANSLATE_NOOP("PharmacyWidget", "Pharmacy mode enabled"), &Pharmacy::Config::pharmacyEnabled},
    {"batch", QT_TRANSLATE_NOOP("PharmacyWidget", "Batch tracking"), &Pharmacy::Config::batchTracking},
    {"expiry", QT_TRANSLATE_NOOP("PharmacyWidget", "Expiry tracking"), &Pharmacy::Config::expiryTracking},
    {"fefo", QT_TRANSLATE_NOOP("PharmacyWidget", "FEFO selling"), &Pharmacy::Config::fefoSelling},
    {"block", QT_TRANSLATE_NOOP("PharmacyWidget", "Block expired medicine"), &Pharmacy::Config::blockExpired},
    {"abx", QT_TRANSLATE_NOOP("PharmacyWidget", "Antibiotic control (pharmacist confirmation)"),
     &Pharmacy::Config::antibioticControl},
    {"ctrl", QT_TRANSLATE_NOOP("PharmacyWidget", "Controlled medicine rules"), &Pharmacy::Config::controlledRules},
    {"rx", QT_TRANSLATE_NOOP("PharmacyWidget", "Confirm prescription-required medicine at sale"),
     &Pharmacy::Config::prescriptionConfirm},
    {"mrp", QT_TRANSLATE_NOOP("PharmacyWidget", "Enforce MRP (sale price ≤ MRP)"), &Pharmacy::Config::mrpEnforcement},
    {"ginv", QT_TRANSLATE_NOOP("PharmacyWidget", "Show generic name on invoice"),
     &Pharmacy::Config::showGenericOnInvoice},
    {"binv", QT_TRANSLATE_NOOP("PharmacyWidget", "Show batch & expiry on invoice"),
     &Pharmacy::Config::showBatchOnInvoice},
};

// The counterpart for line edits, with a QString member. saveSettings takes the text as typed,
// without trimming.
struct SettingsText
{
    const char* key;
    const char* caption; // null: the key, its underscores as blanks
    QString Pharmacy::Config::*member;
};

const SettingsText kSettingsTexts[] = {
    {"name", QT_TRANSLATE_NOOP("PharmacyWidget", "Pharmacy name *"), &Pharmacy::Config::pharmacyName},
    {"address", nullptr, &Pharmacy::Config::address},
    {"phone", nullptr, &Pharmacy::Config::phone},
    {"license_no", QT_TRANSLATE_NOOP("PharmacyWidget", "Drug licence no *"), &Pharmacy::Config::drugLicenseNo},
    {"license_holder", nullptr, &Pharmacy::Config::drugLicenseHolder},
    {"license_expiry", QT_TRANSLATE_NOOP("PharmacyWidget", "Licence expiry (YYYY-MM-DD)"),
     &Pharmacy::Config::drugLicenseExpiry},
    {"default_unit", nullptr, &Pharmacy::Config::defaultUnit},
    {"footer", nullptr, &Pharmacy::Config::invoiceFooter},
};

// Every window the settings accept; the stored one is shown as it is.
const int kWarningWindows[] = {30, 60, 90, 180};

} // namespace

// Creates the fields empty; loadSettings fills them later and relies on each one existing. The
// scroll area has no parent yet, so the caller has to take it over.
QWidget* PharmacyWidget::buildSettings()
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* form = new QFormLayout(page);
    for (const SettingsSwitch& s : kSettingsSwitches) {
        // "&&": the caption's "&" is shown, not taken for a shortcut.
        auto* box = new QCheckBox(tr(s.caption).replace(QLatin1Char('&'), QStringLiteral("&&")), page);
        box->setObjectName(QStringLiteral("ph_check_") + QLatin1String(s.key));
        m_checks.insert(QLatin1String(s.key), box);
        form->addRow(box);
    }
    m_warnDays = new QComboBox(page);
    m_warnDays->setObjectName(QStringLiteral("phWarnDays"));
    // The number is also stored as item data, which loading searches and saving reads back.
    for (int days : kWarningWindows)
        m_warnDays->addItem(QString::number(days), days);
    form->addRow(tr("Expiry warning days"), m_warnDays);
    m_batchSel = new QComboBox(page);
    m_batchSel->setObjectName(QStringLiteral("phBatchSelection"));
    // Left untranslated because loading and saving refer to the entries by these exact words.
    m_batchSel->addItems({QStringLiteral("Auto"), QStringLiteral("Manual")});
    form->addRow(tr("Batch selection"), m_batchSel);
    for (const SettingsText& t : kSettingsTexts) {
        auto* edit = new QLineEdit(page);
        edit->setObjectName(QStringLiteral("ph_edit_") + QLatin1String(t.key));
        m_edits.insert(QLatin1String(t.key), edit);
        // Without a caption the key becomes an untranslated label: "license_holder" is shown as
        // "license holder".
        form->addRow(t.caption ? tr(t.caption) : QString::fromLatin1(t.key).replace(QLatin1Char('_'), QLatin1Char(' ')),
                     edit);
    }
    QPushButton* save = btn(tr("Save Pharmacy Settings"), page);
    QPushButton* sync = btn(tr("Sync with cloud now"), page);
    form->addRow(save);
    form->addRow(sync);
    m_syncInfo = new QLabel(page);
    m_syncInfo->setObjectName(QStringLiteral("phSyncInfo"));
    // Sync errors are shown here, and plain format keeps markup-like characters in them literal.
    m_syncInfo->setTextFormat(Qt::PlainText);
    form->addRow(m_syncInfo);
    auto* note = new QLabel(tr("Licence / sale rules vary by licence class and change. Confirm the rules with DGDA or a "
                               "registered pharmacist."),
                            page);
    note->setWordWrap(true);
    form->addRow(note);
    connect(save, &QPushButton::clicked, this, &PharmacyWidget::saveSettings);
    connect(sync, &QPushButton::clicked, this, &PharmacyWidget::syncPharmacyNow);
    // Puts the first load off until control is back in the event loop, after the finished tab has
    // been returned. With this as context the call is dropped if the widget is gone by then, and
    // the flag skips it if saveSettings has loaded the form meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (!m_settingsLoaded)
            loadSettings();
    });
    return scroll;
}

// Copies the stored configuration into the form. A failed initialization shows no message here;
// saveSettings learns of it from m_settingsLoaded.
void PharmacyWidget::loadSettings()
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize())
        return; // the form stays unloaded, and Save refuses it
    const Pharmacy::Config c = Pharmacy::loadConfig(service.db());
    for (const SettingsSwitch& s : kSettingsSwitches)
        static_cast<QCheckBox*>(m_checks.value(QLatin1String(s.key)))->setChecked(c.*s.member);
    // findData gives -1 for a value outside the offered list. A stored 45, for example, is
    // appended as a fifth entry at index 4 and selected, so saveSettings reads 45 back from the
    // form.
    int at = m_warnDays->findData(c.expiryWarningDays);
    if (at < 0) {
        // A window no longer offered stays what it is rather than turning into another.
        m_warnDays->addItem(QString::number(c.expiryWarningDays), c.expiryWarningDays);
        at = m_warnDays->count() - 1;
    }
    m_warnDays->setCurrentIndex(at);
    ComboKeys::show(m_batchSel, c.manualBatchSelection ? QStringLiteral("Manual") : QStringLiteral("Auto"));
    for (const SettingsText& t : kSettingsTexts)
        m_edits.value(QLatin1String(t.key))->setText(c.*t.member);
    // Set last, so the flag stands only for a form that has been filled completely.
    m_settingsLoaded = true;
}

// Collects the whole form into a fresh Config and stores it only after the permission check, a
// loaded form and validation. Each of these steps returns before saveConfig when it fails, leaving
// the stored settings as they were.
void PharmacyWidget::saveSettings()
{
    if (!requireModuleAction(this, QStringLiteral("settings"), QStringLiteral("edit")))
        return;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err)) {
        error(err);
        return;
    }
    if (!m_settingsLoaded)
        loadSettings();
    if (!m_settingsLoaded) {
        // The form shows its blank start, not the shop's settings: storing it would
        // overwrite them.
        error(tr("The pharmacy settings could not be loaded, so nothing was saved."));
        return;
    }
    // Starts from the defaults of Config, not from the stored settings. A field covered by neither
    // table nor by the two single assignments below would be saved with its default, so each new
    // field needs its place on the form.
    Pharmacy::Config c;
    for (const SettingsSwitch& s : kSettingsSwitches)
        c.*s.member = static_cast<QCheckBox*>(m_checks.value(QLatin1String(s.key)))->isChecked();
    c.expiryWarningDays = m_warnDays->currentData().toInt();
    c.manualBatchSelection = ComboKeys::key(m_batchSel) == QLatin1String("Manual");
    for (const SettingsText& t : kSettingsTexts)
        c.*t.member = m_edits.value(QLatin1String(t.key))->text();
    if (!Pharmacy::validateConfig(c, Pharmacy::businessMode(service.db()), &err)) {
        error(err);
        return;
    }
    if (!Pharmacy::saveConfig(service.db(), c, &err)) {
        error(err);
        return;
    }
    Dialogs::information(this, tr("Pharmacy"), tr("Pharmacy settings saved."));
}

// Reports into the label under the button, each run overwriting the last. The two counts are asked
// for after a successful sync, so they describe what it left behind.
void PharmacyWidget::syncPharmacyNow()
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.syncNow(&err)) {
        m_syncInfo->setText(tr("Sync failed: %1").arg(err));
        return;
    }
    m_syncInfo->setText(tr("Synced. Pending: %1, stock conflicts to review: %2")
                            .arg(service.pendingSync())
                            .arg(service.openStockConflicts()));
}
