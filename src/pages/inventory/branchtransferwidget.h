#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class BranchTransferWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BranchTransferWidget(QWidget* parent = nullptr);
    ~BranchTransferWidget() override;

    void refresh();
};
