// The workspace's Pharmacy Settings tab: the form loaded from the stored record (a window
// of 180 days shown as it is), the checks in their order in Pharmacy mode, a form that never
// loaded refused instead of stored, the right to change settings, and the sync line.

#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"
#include "ui/lazyhost.h"
#include "support/widgetprobe.h"

#include "core/testhooks.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

using namespace PharmacyShopFixture;

namespace {

// The tab is made when it is first opened: asked for here, as opening it would, without
// making it the tab in view.
QWidget* settingsTab(PharmacyWidget& w)
{
    QWidget* tab = w.findChild<QTabWidget*>(QStringLiteral("pharmacyTabs"))->widget(8);
    if (auto* host = qobject_cast<LazyHost*>(tab))
        host->content();
    return tab;
}

QCheckBox* settingsCheck(PharmacyWidget& w, const QString& key)
{
    return settingsTab(w)->findChild<QCheckBox*>(QStringLiteral("ph_check_") + key);
}

QLineEdit* settingsEdit(PharmacyWidget& w, const QString& key)
{
    return settingsTab(w)->findChild<QLineEdit*>(QStringLiteral("ph_edit_") + key);
}

QString storedSetting(const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key}).toString();
}

} // namespace

class TstPharmacySettingsTab : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
    }
    void cleanup() { m_env.reset(); }

    // No rows: every switch on but the antibiotic control, 90 days, Auto, Tablet.
    void defaultsShown()
    {
        PharmacyWidget w;
        QTRY_VERIFY(settingsCheck(w, QStringLiteral("enabled"))->isChecked());
        for (const char* key : {"enabled", "batch", "expiry", "fefo", "block", "ctrl", "rx", "mrp", "ginv", "binv"})
            QVERIFY2(settingsCheck(w, QLatin1String(key))->isChecked(), key);
        QVERIFY(!settingsCheck(w, QStringLiteral("abx"))->isChecked());
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("phWarnDays"))->currentText(), QStringLiteral("90"));
        QCOMPARE(w.findChild<QComboBox*>(QStringLiteral("phBatchSelection"))->currentText(), QStringLiteral("Auto"));
        QCOMPARE(settingsEdit(w, QStringLiteral("default_unit"))->text(), QStringLiteral("Tablet"));
    }

    // A stored window of 180 days reads 180 and is stored back as 180.
    void storedWindowKept()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_expiry_warning_days"), QStringLiteral("180")));
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_name"), QStringLiteral("Green Cross")));
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_license_no"), QStringLiteral("DL-1")));
        PharmacyWidget w;
        auto* days = settingsTab(w)->findChild<QComboBox*>(QStringLiteral("phWarnDays"));
        QTRY_COMPARE(days->currentText(), QStringLiteral("180"));
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::button(settingsTab(w), QStringLiteral("Save Pharmacy Settings"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Pharmacy settings saved."));
        QCOMPARE(storedSetting(QStringLiteral("ph_expiry_warning_days")), QStringLiteral("180"));
        QCOMPARE(storedSetting(QStringLiteral("ph_name")), QStringLiteral("Green Cross"));
    }

    // In Pharmacy mode the first failing check is reported, in this order, and nothing is
    // stored; a name typed with blanks around it is stored as typed.
    void validationOrder_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("expiry without batches") << "batch off" << "Expiry tracking requires batch tracking";
        QTest::newRow("fefo without expiry") << "expiry off, batch off" << "FEFO selling requires expiry tracking";
        QTest::newRow("fefo alone") << "expiry off" << "FEFO selling requires expiry tracking";
        QTest::newRow("blank name") << "name blank" << "Pharmacy name is required";
        QTest::newRow("blank licence") << "licence blank"
                                       << "Drug licence number is required for pharmacy invoices";
        QTest::newRow("month 13") << "expiry 2030-13-01" << "Drug licence expiry must be a valid date (YYYY-MM-DD)";
        QTest::newRow("yesterday") << "expiry yesterday" << "Drug licence has expired";
        QTest::newRow("today") << "expiry today" << "";
        QTest::newRow("name and licence blank") << "name blank, licence blank" << "Pharmacy name is required";
    }
    void validationOrder()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        PharmacyWidget w;
        QTRY_VERIFY(settingsCheck(w, QStringLiteral("batch"))->isChecked());
        settingsEdit(w, QStringLiteral("name"))->setText(QStringLiteral("  Green Cross"));
        settingsEdit(w, QStringLiteral("license_no"))->setText(QStringLiteral("DL-1"));
        for (const QString& part : change.split(QStringLiteral(", "))) {
            if (part == QLatin1String("batch off"))
                settingsCheck(w, QStringLiteral("batch"))->setChecked(false);
            else if (part == QLatin1String("expiry off"))
                settingsCheck(w, QStringLiteral("expiry"))->setChecked(false);
            else if (part == QLatin1String("name blank"))
                settingsEdit(w, QStringLiteral("name"))->setText(QStringLiteral("   "));
            else if (part == QLatin1String("licence blank"))
                settingsEdit(w, QStringLiteral("license_no"))->clear();
            else if (part == QLatin1String("expiry yesterday"))
                settingsEdit(w, QStringLiteral("license_expiry"))->setText(pharmacyExpiry(-1));
            else if (part == QLatin1String("expiry today"))
                settingsEdit(w, QStringLiteral("license_expiry"))->setText(pharmacyExpiry(0));
            else if (part.startsWith(QLatin1String("expiry ")))
                settingsEdit(w, QStringLiteral("license_expiry"))->setText(part.mid(7));
        }
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::button(settingsTab(w), QStringLiteral("Save Pharmacy Settings"))->click();
        QCOMPARE(dialogs.requests().size(), 1);
        if (message.isEmpty()) {
            QCOMPARE(dialogs.last().text, QStringLiteral("Pharmacy settings saved."));
            QCOMPARE(storedSetting(QStringLiteral("ph_name")), QStringLiteral("  Green Cross"));
            return;
        }
        QCOMPARE(dialogs.last().title, QStringLiteral("Pharmacy"));
        QCOMPARE(dialogs.last().text, message);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'")), 0);
    }

    // Outside the pharmacy modes every form saves, an empty name included.
    void otherModesSaveAnything()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), QStringLiteral("Grocery")));
        PharmacyWidget w;
        QTRY_VERIFY(settingsCheck(w, QStringLiteral("batch"))->isChecked());
        settingsCheck(w, QStringLiteral("batch"))->setChecked(false);
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::button(settingsTab(w), QStringLiteral("Save Pharmacy Settings"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Pharmacy settings saved."));
        QCOMPARE(storedSetting(QStringLiteral("ph_batch_tracking")), QStringLiteral("0"));
    }

    // A form that never loaded holds its blank start: saving it would overwrite the shop's
    // settings, so it is refused; once the service is back the form loads when shown.
    void unloadedFormRefused()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("ph_name"), QStringLiteral("Green Cross")));
        TestHooks::reset(TestHooks::kPharmacyService);
        QVERIFY(exec(QStringLiteral("ALTER TABLE medicine_unit_package_options RENAME TO kept_options")));
        QVERIFY(exec(QStringLiteral("CREATE VIEW medicine_unit_package_options AS SELECT 1 AS item_id")));
        Dialogs::ScriptedHandler dialogs;
        PharmacyWidget w;
        QCoreApplication::processEvents();
        QCOMPARE(settingsEdit(w, QStringLiteral("name"))->text(), QString());
        dialogs.clear();
        WidgetProbe::button(settingsTab(w), QStringLiteral("Save Pharmacy Settings"))->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Warning).size(), 1);
        QCOMPARE(storedSetting(QStringLiteral("ph_name")), QStringLiteral("Green Cross"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'")), 1);

        QVERIFY(exec(QStringLiteral("DROP VIEW medicine_unit_package_options")));
        QVERIFY(exec(QStringLiteral("ALTER TABLE kept_options RENAME TO medicine_unit_package_options")));
        w.showTab(QStringLiteral("settings"));
        QCOMPARE(settingsEdit(w, QStringLiteral("name"))->text(), QStringLiteral("Green Cross"));
    }

    // Changing the settings (which can turn off MRP enforcement) needs the right.
    void saveNeedsTheRight()
    {
        PharmacyWidget w;
        QTRY_VERIFY(settingsCheck(w, QStringLiteral("mrp"))->isChecked());
        settingsCheck(w, QStringLiteral("mrp"))->setChecked(false);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), m_shop.branch);
        Dialogs::ScriptedHandler dialogs;
        WidgetProbe::button(settingsTab(w), QStringLiteral("Save Pharmacy Settings"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'ph\\_%' ESCAPE '\\'")), 0);
    }

    // The sync button reports its outcome on the form, without a message box: signed in
    // to no cloud, the service's reason.
    void syncOutcomeShown()
    {
        PharmacyWidget w;
        Dialogs::ScriptedHandler dialogs;
        QString reason;
        QVERIFY(!Pharmacy::PharmacyService::instance().syncNow(&reason));
        WidgetProbe::button(settingsTab(w), QStringLiteral("Sync with cloud now"))->click();
        QCOMPARE(w.findChild<QLabel*>(QStringLiteral("phSyncInfo"))->text(), QStringLiteral("Sync failed: ") + reason);
        QVERIFY(!reason.isEmpty());
        QCOMPARE(dialogs.requests().size(), 0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
};

ORVANE_TEST_MAIN(TstPharmacySettingsTab)
#include "tst_pharmacysettingstab.moc"
