#include "pages/backup/backupwidget.h"

#include "pages/shared/placeholderpage.h"

BackupWidget::BackupWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Backup & Restore"));
}

BackupWidget::~BackupWidget() = default;

void BackupWidget::refreshAll()
{
    PlaceholderPage::record(this, QStringLiteral("refreshAll"));
}

void BackupWidget::runBackupGuide()
{
    PlaceholderPage::record(this, QStringLiteral("runBackupGuide"));
}
