#include "app/mainwindow.h"

#include "ui/dialogs.h"

// Placeholder until the quick-start guide lands: its launcher replaces this file.
void MainWindow::showOnboardingGuide()
{
    Dialogs::information(this, QStringLiteral("Quick Start Guide"),
                         QStringLiteral("The quick-start guide is not available yet."));
}
