#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class FixedAssetWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FixedAssetWidget(QWidget* parent = nullptr);
    ~FixedAssetWidget() override;

    void refresh();
};
