#pragma once

#include "pages/shared/listpagekit.h"

#include <QString>
#include <QWidget>

#include <memory>

class BackgroundRead;

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The repair counter's register of customer devices: a searchable, paged list (shared by
// every branch), a detail view of one device, the add and edit dialog, deletion and a CSV
// export. The unlock code is kept sealed by the data layer; this page shows it masked and
// reads it in clear only while the user asks for it.
class DeviceWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceWidget(QWidget* parent = nullptr);
    ~DeviceWidget() override;

    // The accessories text of the ticked boxes (Charger, Bag, Mouse, Battery, Box, Cable,
    // in that order) followed by what else was handed over, joined by ", ".
    static QString accessoriesFromChecks(const QList<QCheckBox*>& boxes, const QString& other);
    // Ticks each box whose word the stored text holds; gives back the stored parts that are
    // none of the six, so a save keeps them.
    static QString setAccessoriesChecks(const QString& text, const QList<QCheckBox*>& boxes);

public slots:
    void refreshList();
    void applyGlobalSearch(const QString& text);

private slots:
    void onSearchChanged(const QString& text);
    void onExport();

private:
    void setupUI();
    void setupListPage();
    void setupDetailPage();
    void applyStyles();
    void loadPage();
    // The row's menu, made as it opens from what the row shows.
    void fillRowMenu(QMenu* menu, int row);
    bool showDeviceDialog(const QString& deviceId);
    void deleteDevice(const QString& id, const QString& label);
    void showListPage();
    void showDetailPage(const QString& deviceId);
    void revealUnlockCode();

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QWidget* detailPage = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExport = nullptr;
    QLabel* countLabel = nullptr;
    // Page, rows per page, the last total and the bar under the table.
    ListPageKit::Pager m_pager;
    QLabel* dDeviceId = nullptr;
    QLabel* dCustomer = nullptr;
    QLabel* dCategory = nullptr;
    QLabel* dBrand = nullptr;
    QLabel* dModel = nullptr;
    QLabel* dSerial = nullptr;
    QLabel* dImei = nullptr;
    QLabel* dPassword = nullptr;
    QLabel* dAccessories = nullptr;
    QLabel* dCondition = nullptr;
    QLabel* dNotes = nullptr;
    QLabel* dCreated = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnEditFromDetail = nullptr;
    QPushButton* btnRevealCode = nullptr;
    QString currentDetailId;
    // A keystroke restarts the pause; the count is read again only when the search text
    // differs from the one it was read for, or after a change of the register.
    QTimer* m_searchPause = nullptr;
    QString m_countedSearch;
    bool m_countValid = false;
    // A search's count, read on a connection of its own while its first page is shown.
    // Last, so its read is stopped before the page's widgets go.
    std::unique_ptr<BackgroundRead> m_countRead;
    void countSearchLater(const QString& search);
};
