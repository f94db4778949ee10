#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class BackupWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BackupWidget(QWidget* parent = nullptr);
    ~BackupWidget() override;

    void refreshAll();
    void runBackupGuide();
};
