#pragma once

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class GuideCoach;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTextBrowser;
class QVBoxLayout;
namespace Restaurant {
class RestaurantSettingsPanel;
}
namespace Pharmacy {
struct Config;
}

// The settings page: a navigation column of panels and one "Save Settings" button for all
// of them. The panels are built, and the values loaded, when the page is first shown: the
// main window builds every page at start-up, and listing printers or reading the account
// state there would slow every start for a page most sessions never open.
class SettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsWidget(QWidget* parent = nullptr);
    ~SettingsWidget() override;

    // Builds the panels now when the page has not been shown yet.
    void ensureBuilt();
    bool isBuilt() const { return m_ready; }
    // The shop panel's lower part (below the invoice fields) is made after the page is
    // first drawn; this makes it now when it is not there yet, filled with the stored values.
    void ensureShopPanelComplete();
    bool shopPanelComplete() const { return chkSerialTracking != nullptr; }

    // True while the controls hold edits that are not saved.
    bool hasUnsavedChanges() const { return m_dirty; }
    // True while the controls were kept (unsaved edits) although the stored values changed.
    bool showsStaleValues() const { return m_stale; }

    // The language chosen elsewhere (and stored), shown in the language field without
    // counting as an edit.
    void showLanguage(bool bengali);

    // The coach of the running shop and invoice tour, for whoever must follow it.
    GuideCoach* shopInvoiceCoach() const;

public slots:
    void onLoad();
    void onSave();
    void onThemeToggled(bool checked);
    void onChooseLogo();
    void onClearLogo();
    void runShopInvoiceGuide();
    void onLinkPassword();
    void onRegisterUsername();
    void onRefreshConflicts();
    void onResolveLocal();
    void onResolveRemote();
    void onRefreshSms();
    void onSaveSms();

signals:
    void warehouseSettingChanged();
    void languageChanged(bool bengali);
    void themeChanged(bool dark);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Frame (settingswidget.cpp).
    void setupUI();
    void applyStyles();
    void addPage(const QString& icon, const QString& name, QWidget* page);
    // A panel built when its button is first clicked.
    void addLazyPage(const QString& icon, const QString& name, const std::function<QWidget*()>& build);
    QWidget* wrapTab(QWidget* inner);
    void applyNavVisibility();
    void updateBranchNav();
    void hideNavButton(QPushButton* button, bool visible);

    // Shop and invoice panel (settingswidget_shop.cpp).
    // Made in `parent`, its place in the page.
    QWidget* buildShopInvoicePanel(QWidget* parent);
    // The printers are listed once: when the combo first opens, or when a stored printer is
    // to be shown.
    void fillCashDrawerPrinters();
    void watchShopRestEdits();
    void loadShopRestValues();
    void refreshLogoPreview();
    void updateLabelHint();
    void updateA4Preview();
    void renderA4Preview();

    // Payment panel (settingswidget_payment.cpp).
    QWidget* buildPaymentPanel();
    void rebuildPaymentAccountCombos();
    void loadPaymentMappings();
    void savePaymentMappings();

    // Multi-Branch panel (settingswidget.cpp).
    void buildBranchPanel(QWidget* panel);
    void loadBranchManager(QWidget* panel);

    // Updates and Account panels (settingswidget_account.cpp).
    QWidget* buildUpdatesPanel();
    void refreshUpdatesPanel();
    QWidget* buildAccountPanel();
    void refreshAccountInfo();
    void setAccountStatus(const QString& text, const char* color);

    // SMS panel (settingswidget_sms.cpp).
    QWidget* buildSmsPanel();

    // Sync panel (settingswidget_sync.cpp).
    QWidget* buildSyncPanel();
    void refreshSync();
    void runSync(int mode);
    void resolveSelectedConflict(bool keepLocal);

    // Pharmacy panel (settingswidget_pharmacy.cpp).
    QWidget* buildPharmacyPanel();
    void loadPharmacySettings();
    // The payment panel's switches and choosers follow the branch's write rights and mark
    // the page when the user changes them; nothing while the panel is not built.
    void applyPaymentEditRights();
    void watchPaymentEdits();
    // The stored record into the panel's fields; nothing while the panel is not built or
    // not offered.
    void loadPharmacyFields();
    void watchPharmacyEdits();
    bool pharmacyPanelBuilt() const { return editPhName != nullptr; }
    bool savePharmacySettings();
    // The pharmacy panel is offered in Pharmacy mode only; its record is read, checked and
    // written only then.
    bool pharmacyPanelOffered() const;
    // The stored pharmacy record with the panel's fields laid over it; false with a
    // message when the record cannot be read.
    bool pharmacyConfigFromFields(Pharmacy::Config* config, QString* error) const;

    // Values (settingswidget_values.cpp).
    QString getSetting(const QString& key, const QString& def) const;
    void loadValues();
    void onStoredSettingsChanged();
    void watchForEdits();
    void markDirty();
    void setStale(bool stale);
    int loadedScope() const;

    // Frame.
    QStackedWidget* pageStack = nullptr;
    QButtonGroup* navGroup = nullptr;
    QVBoxLayout* navLay = nullptr;
    QPushButton* m_pharmacyNavBtn = nullptr;
    QPushButton* m_restaurantNavBtn = nullptr;
    QPushButton* m_branchNavBtn = nullptr;
    Restaurant::RestaurantSettingsPanel* m_restaurantPanel = nullptr;
    QPushButton* btnSaveSettings = nullptr;
    QFrame* m_staleBar = nullptr;
    QLabel* m_staleText = nullptr;

    // "Shop & Invoice" panel.
    QLineEdit* editShop = nullptr;
    QLineEdit* editShopSub = nullptr;
    QLineEdit* editTaxInfo = nullptr;
    QLineEdit* editPhone = nullptr;
    QLineEdit* editEmail = nullptr;
    QLineEdit* editWebsite = nullptr;
    QLineEdit* editAddress = nullptr;
    QComboBox* comboCurrency = nullptr;
    QComboBox* comboLanguage = nullptr;
    QComboBox* comboInvoiceType = nullptr;
    QLineEdit* editInvoicePrefix = nullptr;
    QLineEdit* editInvoiceHeading = nullptr;
    QLineEdit* editFooterText = nullptr;
    QComboBox* comboPosPrintType = nullptr;
    QComboBox* comboA4Template = nullptr;
    QTextBrowser* previewA4 = nullptr;
    // The template the preview shows, and the one it is to show once it is first drawn.
    QString m_a4PreviewShown;
    QString m_a4PreviewWanted;
    bool m_a4PreviewSeen = false;
    QCheckBox* chkSerialTracking = nullptr;
    QCheckBox* chkBatchExpiry = nullptr;
    QSpinBox* spinExpiryWarnDays = nullptr;
    QCheckBox* chkWarehouse = nullptr;
    QCheckBox* chkBonus = nullptr;
    QComboBox* comboLabelSize = nullptr;
    QLabel* lblLabelSizeHint = nullptr;
    QCheckBox* chkCashDrawer = nullptr;
    QComboBox* comboCashDrawerPrinter = nullptr;
    QLabel* logoPreview = nullptr;
    // Where the panel's lower part goes once it is made.
    QWidget* m_shopPanel = nullptr;
    QVBoxLayout* m_shopInvoiceCard = nullptr;
    bool m_shopRestQueued = false;
    QPushButton* btnChooseLogo = nullptr;
    QPushButton* btnClearLogo = nullptr;
    QLineEdit* editDeviceCode = nullptr;
    QLabel* lblDeviceCode = nullptr;
    QString m_logoPath;

    // "Payment" panel. Only what the user changed is stored, so an account that is not
    // listed at the moment (closed, or the list could not be read) keeps its mapping.
    QMap<QString, QCheckBox*> m_payMethodEnabledChecks;
    QMap<QString, QComboBox*> m_payAccountCombos;
    QSet<QString> m_paySwitchTouched;
    QSet<QString> m_payAccountTouched;

    // "Updates" panel.
    QLabel* m_updStatus = nullptr;
    QLabel* m_updLastUpdated = nullptr;
    QLabel* m_updNotes = nullptr;
    QComboBox* m_updMode = nullptr;
    QPushButton* m_updCheck = nullptr;
    QPushButton* m_updInstall = nullptr;

    // "Account" panel.
    QLabel* lblAuthEmail = nullptr;
    QLabel* lblAuthProvider = nullptr;
    QLabel* lblAuthBiz = nullptr;
    QLabel* lblAuthUid = nullptr;
    QLineEdit* editLinkEmail = nullptr;
    QLineEdit* editCurrentPassword = nullptr;
    QLineEdit* editLinkPassword = nullptr;
    QLineEdit* editLinkPassword2 = nullptr;
    QPushButton* btnLinkPassword = nullptr;
    QLineEdit* editUsername = nullptr;
    QPushButton* btnRegisterUsername = nullptr;
    QLabel* lblPasswordHash = nullptr;
    QLabel* lblAccountStatus = nullptr;

    // "SMS" panel. The switch is known once a refresh loaded it or the user clicked it.
    QLabel* lblSmsBalance = nullptr;
    QLabel* lblSmsStatus = nullptr;
    QCheckBox* chkSmsEnabled = nullptr;
    QLineEdit* editSmsSender = nullptr;
    QPushButton* btnSmsRefresh = nullptr;
    QPushButton* btnSmsSave = nullptr;
    bool m_smsSwitchKnown = false;

    // "Sync" panel.
    QLabel* m_syncAuto = nullptr;
    QLabel* m_syncPending = nullptr;
    QLabel* m_syncResult = nullptr;
    QPushButton* m_btnSyncNow = nullptr;
    QPushButton* m_btnPush = nullptr;
    QPushButton* m_btnPull = nullptr;
    QTableWidget* tblConflicts = nullptr;
    QPushButton* btnRefreshConflicts = nullptr;
    QPushButton* btnResolveLocal = nullptr;
    QPushButton* btnResolveRemote = nullptr;

    // "Pharmacy Settings" panel.
    QCheckBox* chkPhEnabled = nullptr;
    QCheckBox* chkPhBatch = nullptr;
    QCheckBox* chkPhExpiry = nullptr;
    QCheckBox* chkPhFefo = nullptr;
    QCheckBox* chkPhBlockExpired = nullptr;
    QCheckBox* chkPhAntibiotic = nullptr;
    QCheckBox* chkPhControlled = nullptr;
    QCheckBox* chkPhRx = nullptr;
    QCheckBox* chkPhMrp = nullptr;
    QComboBox* comboPhWarnDays = nullptr;
    QComboBox* comboPhBatchSel = nullptr;
    QLineEdit* editPhName = nullptr;
    QLineEdit* editPhAddress = nullptr;
    QLineEdit* editPhPhone = nullptr;
    QLineEdit* editPhLicenseNo = nullptr;
    QLineEdit* editPhLicenseHolder = nullptr;
    QLineEdit* editPhLicenseExpiry = nullptr;
    QLineEdit* editPhDefaultUnit = nullptr;
    QLineEdit* editPhInvoiceFooter = nullptr;
    QCheckBox* chkPhInvGeneric = nullptr;
    QCheckBox* chkPhInvBatch = nullptr;

    QPointer<GuideCoach> m_guideCoach;
    bool m_built = false;
    bool m_printersListed = false;
    // Every field exists: values may be loaded and saved.
    bool m_ready = false;
    bool m_loading = false;
    bool m_dirty = false;
    bool m_stale = false;
    // The branch the controls were loaded for (-1: All Branches, 0: none or one branch).
    int m_loadedScope = 0;

    friend class TstSettingsWidget;
    friend class TstSettingsPanels;
    friend class TstSettingsSync;
    friend class TstSettingsSms;
    friend class PosCheckoutTest;
};
