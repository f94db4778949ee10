#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class ItemWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ItemWidget(QWidget* parent = nullptr);
    ~ItemWidget() override;

    void refreshData();
    void refreshList();
    void applyGlobalSearch(const QString& text);
    void openAddProductDialog();
    void onAddClicked();
    void stockInItem(int id);

signals:
    void transactionActionRequested(const QString& type, const QString& id, const QString& action);
    void requestSale(int itemId);
    void requestLabelPrint(int itemId);
};
