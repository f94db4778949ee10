#pragma once

#include "pages/shared/listpagekit.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;

// The supplier page: one page of the business's suppliers at a time with each one's
// outstanding due, a CSV export, the supplier form, deletion and the payment of a due from
// a money account. The purchase forms build it hidden to add a supplier from there.
class SupplierWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SupplierWidget(QWidget* parent = nullptr);
    ~SupplierWidget() override;

    // Reloads the current page; the main window calls it on every show.
    void refreshData();
    // The add (empty id) or edit form; true only when the supplier was saved.
    bool openSupplierDialog(const QString& supplierId);

signals:
    void openLedgerRequested(const QString& supplierId, const QString& name);

public slots:
    void refreshList();

private slots:
    void onSearchChanged(const QString& text);
    void onExport();

private:
    // The newcomer's walk collects and pays dues through these pages' own dialogs.
    friend class TestNewcomerWalk;

    void setupUI();
    bool showSupplierDialog(const QString& supplierId);
    void deleteSupplier(const QString& id, const QString& name);
    void collectSupplierDue(const QString& supplierId, const QString& supplierName);
    // The row's menu, made as it opens from what the row shows (its id, name and due).
    void fillRowMenu(QMenu* menu, int row);

    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExport = nullptr;
    // Page, rows per page, the last total and the bar under the table.
    ListPageKit::Pager m_pager;
    // Typing pauses before the list is read again: each read asks every shown row's due.
    QTimer* m_searchPause = nullptr;
};
