#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PharmacyBatchExpiryPage : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyBatchExpiryPage(QWidget* parent = nullptr);
    ~PharmacyBatchExpiryPage() override;

    void refresh();
    void setSearch(const QString& text);
};
