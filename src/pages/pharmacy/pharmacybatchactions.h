#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The manual batch actions the pharmacy stock screens share: the questions each action
// asks, the right checked before anything is asked, the pharmacy service's own action
// (which checks the right, the branch and All Branches again and writes the movement and
// its outbox rows in one transaction) and the answer shown. The screens differ in some
// titles and prompts; `Screen` picks them.
namespace PharmacyBatchActions {

enum class Screen { ExpiryPage, WorkspaceTab, ProductsPage };

enum Action : int {
    Adjust = 0,
    Transfer = 1,
    MarkDamaged = 2,
    Quarantine = 3,
    Release = 4,
    Dispose = 5,
    SetStatus = 6,
    History = 7,
};

// The row an action works on; the numbers come from the row's data, never its text.
struct Row
{
    qint64 batchId = 0;
    int warehouseId = 0;
    double sellable = 0;
};

// The batch expiry page's menu texts, by action number.
QStringList menuTexts();

// Runs one action on the row; true when stock or the batch changed (the caller reloads).
// History opens the screen's history view and returns false.
bool run(QWidget* parent, Screen screen, int action, const Row& row);

// The batch's newest movements: a dialog with a table on the expiry page, a message on
// the workspace tab.
void showHistory(QWidget* parent, Screen screen, qint64 batchId);

// Walks through the medicines whose stock has no batch and turns each excess into an
// opening batch; the number converted. Cancelling ends the walk, keeping what was done.
int openingStock(QWidget* parent, Screen screen);

} // namespace PharmacyBatchActions
