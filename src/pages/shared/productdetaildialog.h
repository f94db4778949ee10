#pragma once

#include <QDialog>
#include <QVariantMap>

class QFrame;
class QLabel;
class QTableWidget;

// Read-only view of one product: header, information cards and picture, description,
// serials with their availability, size/colour variants, and the stock figures and movement
// history. Loaded once at construction; writes nothing.
class ProductDetailDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProductDetailDialog(int itemId, QWidget* parent = nullptr);
    ~ProductDetailDialog() override;

private:
    void setupUI();
    QFrame* makeInfoCard(const QString& title);
    void loadData();

    int m_itemId = 0;
    QVariantMap m_item;
    QLabel* titleLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    QLabel* basicInfoBody = nullptr;
    QLabel* classificationBody = nullptr;
    QLabel* stockPricingBody = nullptr;
    QLabel* descriptionLabel = nullptr;
    QFrame* descriptionCard = nullptr;
    QLabel* imagePreview = nullptr;
    QFrame* serialSection = nullptr;
    QLabel* serialSummaryLabel = nullptr;
    QTableWidget* serialTable = nullptr;
    QLabel* serialEmpty = nullptr;
    QLabel* qtyInBody = nullptr;
    QLabel* qtyOutBody = nullptr;
    QLabel* totalsBody = nullptr;
    QTableWidget* stockHistoryTable = nullptr;
    QLabel* stockHistoryEmpty = nullptr;
    QFrame* variantSection = nullptr;
    QTableWidget* variantTable = nullptr;
};
