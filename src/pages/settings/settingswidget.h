#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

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
class QTextBrowser;
class QVBoxLayout;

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
    bool isBuilt() const { return m_built; }

    // True while the controls hold edits that are not saved.
    bool hasUnsavedChanges() const { return m_dirty; }
    // True while the controls were kept (unsaved edits) although the stored values changed.
    bool showsStaleValues() const { return m_stale; }

    // The coach of the running shop and invoice tour, for whoever must follow it.
    GuideCoach* shopInvoiceCoach() const;

public slots:
    void onLoad();
    void onSave();
    void onThemeToggled(bool checked);
    void onChooseLogo();
    void onClearLogo();
    void runShopInvoiceGuide();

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
    QWidget* wrapTab(QWidget* inner);
    QWidget* pendingPanel(const QString& icon, const QString& title, const QString& subtitle,
                          const QString& color);
    void applyNavVisibility();
    void updateBranchNav();
    void hideNavButton(QPushButton* button, bool visible);

    // Shop and invoice panel (settingswidget_shop.cpp).
    QWidget* buildShopInvoicePanel();
    void fillCashDrawerPrinters();
    void refreshLogoPreview();
    void updateLabelHint();
    void updateA4Preview();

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
    QPushButton* btnChooseLogo = nullptr;
    QPushButton* btnClearLogo = nullptr;
    QLineEdit* editDeviceCode = nullptr;
    QLabel* lblDeviceCode = nullptr;
    QString m_logoPath;

    QPointer<GuideCoach> m_guideCoach;
    bool m_built = false;
    bool m_loading = false;
    bool m_dirty = false;
    bool m_stale = false;
    // The branch the controls were loaded for (-1: All Branches, 0: none or one branch).
    int m_loadedScope = 0;

    friend class TstSettingsWidget;
};
