/*
 * Shows a business's branches and runs the actions on them. The server list held in m_list drives
 * everything: reloadTable fills it and draws one row per entry, and selectedBranch turns the
 * current row back into its record for the edit, deactivate and users actions. After a successful
 * edit or deactivation the local copy is pulled and the table is loaded again. Adding goes another
 * way: the form becomes a BranchSetup request, whose result decides which messages appear. The
 * rights check comes before each change, and the server's refusal is shown in its own words.
 */
#include "pages/branches/branchmanagerpage.h"

#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "pages/branches/branchdialogs.h"
#include "pages/branches/branchstyle.h"
#include "sync/branchpull.h"
#include "sync/branchsetup.h"
#include "ui/dialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace BranchStyle;

// Builds the page from top to bottom and loads the table midway. The business number is fixed for
// the life of the page; every API call uses it, so another business needs a new page.
BranchManagerPage::BranchManagerPage(qint64 businessId, QWidget* parent)
    : QWidget(parent)
    , m_businessId(businessId)
{
    setObjectName(QStringLiteral("branchManagerPage"));
    setStyleSheet(branchDialogStyle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(14);

    layout->addWidget(makeHero(this, QStringLiteral("🏬"), tr("Manage Branches"),
                               tr("Select a branch to edit it, deactivate it, or assign users. The Main Branch "
                                  "cannot be deactivated.")));

    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    // makeStat hands the value label back through its last argument. reloadTable writes to all
    // three labels without a null test, so these calls must come before the first load.
    stats->addWidget(makeStat(this, tr("Total branches"), QStringLiteral("#0f172a"), &m_total), 1);
    stats->addWidget(makeStat(this, tr("Active"), QStringLiteral("#16a34a"), &m_active), 1);
    stats->addWidget(makeStat(this, tr("Inactive"), QStringLiteral("#dc2626"), &m_inactive), 1);
    layout->addLayout(stats);

    QFrame* listCard = makeCard(this);
    auto* listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(16, 14, 16, 14);
    listLayout->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Your Branches"), listCard);
    title->setObjectName(QStringLiteral("cardTitle"));
    auto* hint = new QLabel(tr("Double-click a row to edit"), listCard);
    hint->setObjectName(QStringLiteral("cardHint"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(hint);
    listLayout->addLayout(header);

    m_table = new QTableWidget(0, 4, listCard);
    m_table->setHorizontalHeaderLabels({tr("Name"), tr("Code"), tr("Type"), tr("Status")});
    setupTable(m_table);
    // The name takes whatever width is left, while the three short columns shrink to their
    // contents.
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < 4; ++column)
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_table->setMinimumHeight(170);
    listLayout->addWidget(m_table, 1);

    m_statusLine = new QLabel(listCard);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    // API error text ends up here too, and plain text keeps any markup in it from being rendered.
    m_statusLine->setTextFormat(Qt::PlainText);
    listLayout->addWidget(m_statusLine);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_editButton = styledButton(tr("✏️  Edit Selected"), "secondary", listCard);
    QPushButton* usersButton = styledButton(tr("👥  Assign Users…"), "secondary", listCard);
    QPushButton* deactivateButton = styledButton(tr("⛔  Deactivate"), "danger", listCard);
    actions->addWidget(m_editButton);
    actions->addWidget(usersButton);
    actions->addStretch();
    actions->addWidget(deactivateButton);
    listLayout->addLayout(actions);
    layout->addWidget(listCard, 1);

    // The first load can run here because the counters, the table and the status line exist by
    // now. The add form below is not touched by it.
    reloadTable();

    connect(m_editButton, &QPushButton::clicked, this, &BranchManagerPage::editSelected);
    // A double-click presses the edit button instead of calling the slot directly, so both routes
    // stay one: if the button is ever disabled, click() does nothing and the double-click is off
    // as well.
    connect(m_table, &QTableWidget::cellDoubleClicked, m_editButton, [this] { m_editButton->click(); });
    connect(deactivateButton, &QPushButton::clicked, this, &BranchManagerPage::deactivateSelected);
    connect(usersButton, &QPushButton::clicked, this, &BranchManagerPage::usersOfSelected);

    QFrame* addCard = makeCard(this);
    auto* grid = new QGridLayout(addCard);
    grid->setContentsMargins(16, 14, 16, 16);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    auto* addTitle = new QLabel(tr("➕  Add New Branch"), addCard);
    addTitle->setObjectName(QStringLiteral("cardTitle"));
    grid->addWidget(addTitle, 0, 0, 1, 2);
    grid->addWidget(fieldLabel(tr("Branch name *"), addCard), 1, 0);
    grid->addWidget(fieldLabel(tr("Code *"), addCard), 1, 1);
    m_nameEdit = new QLineEdit(addCard);
    m_nameEdit->setPlaceholderText(tr("e.g. Downtown Store"));
    m_codeEdit = new QLineEdit(addCard);
    m_codeEdit->setPlaceholderText(tr("e.g. DHK1 (2-16 chars: A-Z, 0-9, _ -)"));
    grid->addWidget(m_nameEdit, 2, 0);
    grid->addWidget(m_codeEdit, 2, 1);
    grid->addWidget(fieldLabel(tr("Address"), addCard), 3, 0);
    grid->addWidget(fieldLabel(tr("Phone"), addCard), 3, 1);
    m_addressEdit = new QLineEdit(addCard);
    m_addressEdit->setPlaceholderText(tr("Street, city"));
    m_phoneEdit = new QLineEdit(addCard);
    m_phoneEdit->setPlaceholderText(tr("e.g. +880 1XXX-XXXXXX"));
    grid->addWidget(m_addressEdit, 4, 0);
    grid->addWidget(m_phoneEdit, 4, 1);
    // A new branch has no products and no till of its own until it is given them: a
    // cashier there would find nothing to sell and no account to take money into.
    m_assignProducts = new QCheckBox(tr("Give it every product of the catalogue"), addCard);
    m_assignProducts->setObjectName(QStringLiteral("branchAssignProducts"));
    // Both boxes start ticked, so a branch added without further thought can be used for selling.
    // They keep the user's choice between two additions, since addBranch clears just the text
    // fields.
    m_assignProducts->setChecked(true);
    m_openCashAccount = new QCheckBox(tr("Open a cash account for its till"), addCard);
    m_openCashAccount->setObjectName(QStringLiteral("branchOpenCashAccount"));
    m_openCashAccount->setChecked(true);
    grid->addWidget(m_assignProducts, 5, 0);
    grid->addWidget(m_openCashAccount, 6, 0);
    auto* detailsNote = new QLabel(tr("The branch starts with the business's name, tagline, phone and address on its "
                                      "invoices; change them per branch in Settings → Shop & Invoice."),
                                   addCard);
    detailsNote->setObjectName(QStringLiteral("cardHint"));
    detailsNote->setWordWrap(true);
    grid->addWidget(detailsNote, 7, 0, 1, 2);
    QPushButton* addButton = styledButton(tr("➕  Add Branch"), "primary", addCard);
    addButton->setObjectName(QStringLiteral("branchAddButton"));
    // The button shares row 6 with the cash account box, and the note added before it sits in row
    // 7. Positions come from these numbers and not from the order of the calls, so a new row means
    // renumbering.
    grid->addWidget(addButton, 6, 1, Qt::AlignRight);
    layout->addWidget(addCard, 0);

    // Enter in the name moves on to the code and does not submit, since a branch cannot be added
    // without both.
    connect(m_nameEdit, &QLineEdit::returnPressed, m_codeEdit, [this] { m_codeEdit->setFocus(); });
    connect(addButton, &QPushButton::clicked, this, &BranchManagerPage::addBranch);
}

BranchManagerPage::~BranchManagerPage() = default;

// Static, so it needs no page: BranchSelector also calls it once the manager dialog has closed.
void BranchManagerPage::syncLocalBranches()
{
    BranchPull::pull();
}

// Reads from the server and not from the local table, so it shows a change even if the local pull
// did not bring it in. Call it after each change; the rows are never patched one by one.
void BranchManagerPage::reloadTable()
{
    ApiClient& api = ApiClient::instance();
    // A failed call leaves the rows and counters as they were last drawn and reports the error in
    // the status line, without a message box, as this also runs while the page is being built.
    if (!api.listBranches(m_businessId, &m_list)) {
        m_statusLine->setText(tr("Could not load branches: %1").arg(api.lastError()));
        return;
    }
    m_table->clearContents();
    m_table->setRowCount(int(m_list.size()));
    int active = 0;
    // Row i always stands for m_list[i], and selectedBranch relies on it. Turning on sorting in
    // the table would make the actions hit a different branch from the one highlighted.
    for (int i = 0; i < m_list.size(); ++i) {
        const QVariantMap& record = m_list.at(i);
        const QString status = record.value(QStringLiteral("status")).toString();
        if (isActiveStatus(status))
            ++active;
        QString name = record.value(QStringLiteral("name")).toString();
        // The star is added to the cell's text alone. The actions take the name from the record,
        // so the mark never reaches the edit form or a question.
        if (record.value(QStringLiteral("is_main")).toBool())
            name += tr("   ★ Main");
        m_table->setItem(i, 0, new QTableWidgetItem(name));
        auto* code = new QTableWidgetItem(record.value(QStringLiteral("code")).toString());
        QFont bold = code->font();
        bold.setBold(true);
        code->setFont(bold);
        m_table->setItem(i, 1, code);
        m_table->setItem(i, 2, new QTableWidgetItem(record.value(QStringLiteral("branch_type")).toString()));
        // The item stays empty because the badge draws the status; text in both would be painted
        // twice in the same cell.
        m_table->setItem(i, 3, new QTableWidgetItem);
        m_table->setCellWidget(i, 3, statusBadge(status, m_table));
    }
    // The badges are widgets over the cells: the column is measured again now that they are
    // in, each badge as wide as its pill needs (see statusBadge), so none is cut ("● Acti").
    m_table->resizeColumnToContents(3);
    const int total = int(m_list.size());
    m_total->setText(QString::number(total));
    m_active->setText(QString::number(active));
    // Whatever isActiveStatus does not accept counts as inactive, an empty or unknown status
    // included, so the two counters add up to the total: 5 branches with 3 active give 2 inactive.
    m_inactive->setText(QString::number(total - active));
    m_statusLine->setText(tr("Total branches: %1   |   Active: %2").arg(total).arg(active));
}

// Gives the caller its own copy of the record, so a later reload cannot change it under an open
// dialog. On false the user has already been told and out is untouched; callers just return.
bool BranchManagerPage::selectedBranch(QVariantMap* out)
{
    const int row = m_table->currentRow();
    // currentRow() is -1 without a current row, and the upper bound guards the access to the list.
    if (row < 0 || row >= m_list.size()) {
        Dialogs::information(this, tr("Branches"), tr("Select a branch in the table first."));
        return false;
    }
    *out = m_list.at(row);
    return true;
}

void BranchManagerPage::editSelected()
{
    QVariantMap record;
    // The selection is tested first, so a user with nothing selected gets that hint before any
    // question of rights comes up.
    if (!selectedBranch(&record) || !requireBranchManager(this))
        return;
    // A cancelled edit returns false and skips both the pull and the reload, as nothing has
    // changed on the server.
    if (BranchDialogs::editBranchDialog(this, m_businessId, record)) {
        syncLocalBranches();
        reloadTable();
    }
}

// Refusals that the record itself can decide come before the question, so the user is not asked to
// confirm something that will not be done.
void BranchManagerPage::deactivateSelected()
{
    QVariantMap record;
    if (!selectedBranch(&record) || !requireBranchManager(this))
        return;
    // The flag from the server's record decides, not the name or the position in the list.
    if (record.value(QStringLiteral("is_main")).toBool()) {
        Dialogs::information(this, tr("Branches"), tr("The Main Branch cannot be deactivated."));
        return;
    }
    // The case is ignored, so "inactive" and "Inactive" are both recognised. Any other status goes
    // on to the question and leaves the decision to the server.
    if (record.value(QStringLiteral("status")).toString().compare(QLatin1String("Inactive"), Qt::CaseInsensitive)
        == 0) {
        Dialogs::information(this, tr("Branches"), tr("This branch is already inactive."));
        return;
    }
    const QString question = tr("Deactivate \"%1\"?\n\nExisting records are kept, but the branch will no longer be "
                                "active.")
                                 .arg(record.value(QStringLiteral("name")).toString());
    if (Dialogs::question(this, tr("Deactivate branch"), question, QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    ApiClient& api = ApiClient::instance();
    // No status is altered locally: after a refusal the row keeps what the server last reported,
    // and after a success the reload below brings the new badge and counters.
    if (!api.deactivateBranch(m_businessId, record.value(QStringLiteral("id")).toLongLong())) {
        Dialogs::warning(this, tr("Branches"), api.lastError());
        return;
    }
    syncLocalBranches();
    reloadTable();
}

// Looking needs no rights check here; the dialog asks for the right at each assign or remove. No
// reload follows because the table has no column that depends on users.
void BranchManagerPage::usersOfSelected()
{
    QVariantMap record;
    if (selectedBranch(&record))
        BranchDialogs::branchUsersDialog(this, m_businessId, record);
}

// Checks in the order rights, required fields, code format, and only then creates. Every refusal
// leaves the form filled in for another try.
void BranchManagerPage::addBranch()
{
    if (!requireBranchManager(this))
        return;
    BranchSetup::Request request;
    request.name = m_nameEdit->text().trimmed();
    // Capitals come before the format check below, so a code typed as "dhk1" is tested and sent as
    // "DHK1" and is not refused for its small letters.
    request.code = m_codeEdit->text().trimmed().toUpper();
    request.address = m_addressEdit->text().trimmed();
    request.phone = m_phoneEdit->text().trimmed();
    request.assignAllProducts = m_assignProducts->isChecked();
    // The account is named after the branch: "Downtown" gives "Downtown Cash". With an empty
    // branch name this yields a useless text, but the test below then drops the whole request.
    if (m_openCashAccount->isChecked())
        request.cashAccountName = tr("%1 Cash").arg(request.name);
    // Empty input is caught before the format test so that the message names the missing field and
    // not the rules for a code.
    if (request.name.isEmpty() || request.code.isEmpty()) {
        Dialogs::warning(this, tr("Branches"), tr("Branch name and code are required."));
        return;
    }
    if (!DatabaseManager::isValidBranchCode(request.code)) {
        Dialogs::warning(this, tr("Branches"),
                         tr("Code must be 2-16 characters: letters A-Z, digits 0-9, underscore or hyphen."));
        return;
    }
    const BranchSetup::Result result = BranchSetup::create(m_businessId, request);
    // A failure can still have left a branch on the server, so the two outcomes are told apart by
    // madeOnServer. The form is not cleared in either case.
    if (!result.ok) {
        Dialogs::warning(this, tr("Branches"), result.error);
        // Made on the server but not loaded here: the list shows it all the same.
        if (result.madeOnServer)
            reloadTable();
        return;
    }
    m_nameEdit->clear();
    m_codeEdit->clear();
    m_addressEdit->clear();
    m_phoneEdit->clear();
    // The table is refreshed before the message box, so the new branch is already listed behind
    // it.
    reloadTable();
    QStringList done{tr("Branch \"%1\" was added.").arg(request.name)};
    // The number fills %n and also picks the plural form in the translation. The line appears
    // whenever products were asked for, so a count of 0 is reported too.
    if (request.assignAllProducts)
        done << tr("%n product(s) can be sold there.", nullptr, result.productsAssigned);
    // Tests the account that came back and not the checkbox, so the message does not promise an
    // account that was not opened.
    if (result.cashAccountId > 0)
        done << tr("Its till takes money into the account \"%1\".").arg(request.cashAccountName);
    // Notes come with a success that has something to report. They follow the lines of what was
    // done, in one box, and turn it from information into a warning: two lines done and one note
    // make three lines.
    if (!result.notes.isEmpty()) {
        Dialogs::warning(this, tr("Branches"), (done + result.notes).join(QLatin1Char('\n')));
        return;
    }
    Dialogs::information(this, tr("Branches"), done.join(QLatin1Char('\n')));
}
