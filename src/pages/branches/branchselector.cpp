/*
 * Shows the branch the program is working in and lets the user switch it. BranchContext holds the
 * truth: reload rebuilds the box from it, and onIndexChanged sends a user's choice back, emitting
 * a signal only if the context accepts. The flag m_block separates the two directions, so filling
 * the box is not taken for a choice. The manager page is also made and opened from here, and
 * closing its dialog pulls the branches and rebuilds the box.
 */
#include "pages/branches/branchselector.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "pages/branches/branchmanagerpage.h"
#include "pages/branches/branchstyle.h"
#include "sync/branchpull.h"
#include "ui/dialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

BranchSelector::BranchSelector(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);

    m_label = new QLabel(tr("Branch:"), this);
    m_label->setStyleSheet(
        QStringLiteral("QLabel { color:#475569; font-size:13px; font-weight:700; background:transparent; }"));

    m_combo = new QComboBox(this);
    m_combo->setMinimumWidth(100);
    m_combo->setFixedHeight(34);
    m_combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_combo->setCursor(Qt::PointingHandCursor);
    // The list opens below the box, never over it with the current entry under the pointer
    // (where the same click would pick whichever entry the list put there).
    m_combo->setStyleSheet(QStringLiteral(
        "QComboBox { background:#ffffff; color:#0f172a; font-size:13px; font-weight:700; "
        "border:1px solid #cbd5e1; border-bottom:2px solid #cbd5e1; border-radius:8px; padding:0 8px; "
        "min-height:30px; max-height:34px; combobox-popup:0; }"
        "QComboBox:hover { border:1px solid #3b82f6; border-bottom:2px solid #3b82f6; background:#eff6ff; }"
        "QComboBox::drop-down { width:18px; border:none; }"
        "QComboBox QAbstractItemView { background:#ffffff; color:#0f172a; border:1px solid #cbd5e1; "
        "selection-background-color:#dbeafe; selection-color:#1e3a8a; padding:4px; outline:none; }"));

    layout->addWidget(m_label, 0);
    layout->addWidget(m_combo, 1);

    m_manageBtn = new QToolButton(this);
    m_manageBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_manageBtn->setText(tr("Manage Branches"));
    m_manageBtn->setToolTip(tr("View branches or add a new branch"));
    m_manageBtn->setMinimumSize(120, 36);
    m_manageBtn->setCursor(Qt::PointingHandCursor);
    m_manageBtn->setStyleSheet(QStringLiteral(
        "QToolButton { background:#ffffff; color:#1e40af; border:1px solid #bfdbfe; border-radius:8px; "
        "padding:0 8px; font-weight:600; }"
        "QToolButton:hover { background:#eff6ff; border:1px solid #3b82f6; }"));
    layout->addWidget(m_manageBtn, 0);
    connect(m_manageBtn, &QToolButton::clicked, this, &BranchSelector::openManager);

    // Connected before the first reload, which is harmless because m_block mutes the slot while
    // the box is being filled.
    connect(m_combo, &QComboBox::currentIndexChanged, this, &BranchSelector::onIndexChanged);
    reload();
    connect(&BranchContext::instance(), &BranchContext::branchesListChanged, this, &BranchSelector::reload);
}

BranchSelector::~BranchSelector() = default;

// Must run after the entries are in, since it measures their texts; reload calls it at the end of
// each fill.
void BranchSelector::fitEntries()
{
    // The entries are drawn bold by the style sheet, which the box's own size hint does not
    // know: measured in the bold face, with the padding and the arrow, no name is cut.
    QFont bold = m_combo->font();
    // Size and weight repeat the box's style sheet in the constructor. Change them together, or
    // the measured width no longer fits the drawn text.
    bold.setPixelSize(13);
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int widest = 0;
    for (int i = 0; i < m_combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_combo->itemText(i)));
    // 2 * 8 is the side padding and 18 the drop-down width from the style sheet. A widest name of
    // 150 pixels gives 150 + 16 + 18 + 14 = 198; one of 40 gives 88 and is raised to the minimum
    // of 100.
    const int width = std::max(100, widest + 2 * 8 + 18 + 14);
    m_combo->setMinimumWidth(width);
    m_combo->view()->setMinimumWidth(width);
}

void BranchSelector::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // isVisibleTo asks whether the box would show once this widget does, so the answer is right
    // even before the window appears. The label thus never returns on its own while the picker is
    // hidden.
    m_label->setVisible(!compact && m_combo->isVisibleTo(this));
}

// Rebuilds the entries, the selection and the visibility from the context. It is also the way back
// after a refused switch, because it selects the branch the context still holds.
void BranchSelector::reload()
{
    // Clearing and adding entries change the current index and fire the signal. Without the flag,
    // the first entry added would be taken for the user's choice and switch the branch.
    m_block = true;
    m_combo->clear();

    BranchContext& context = BranchContext::instance();
    const QList<QVariantMap> branches = context.accessibleBranches();
    const bool adminLike = RoleManager::instance().isAdminLike();
    const bool scopedUser = !adminLike && RoleManager::instance().roleBranchId() > 0;

    for (const QVariantMap& branch : branches) {
        m_combo->addItem(tr("%1 (%2)").arg(branch.value(QStringLiteral("name")).toString(),
                                           branch.value(QStringLiteral("code")).toString()),
                         branch.value(QStringLiteral("id")).toInt());
    }
    const bool multiBranch = !context.isSingleBranchMode();
    // The value -1 marks the entry that stands for all branches; onIndexChanged tells it from a
    // real id by its sign. With a single branch it would mean the same as that branch and is left
    // out.
    if (adminLike && branches.size() >= 2)
        m_combo->addItem(tr("All Branches"), -1);

    // A branch the context must move to because its own is not in the list any more. The
    // switch waits until the list is settled, and it is made with the context's signals
    // on, so that pages follow the branch that writes now go to.
    int pendingSwitch = 0;
    if (context.isAllBranches() && adminLike) {
        for (int i = 0; i < m_combo->count(); ++i) {
            if (m_combo->itemData(i).toInt() < 0) {
                m_combo->setCurrentIndex(i);
                break;
            }
        }
    } else {
        const int index = m_combo->findData(context.branchId());
        if (index >= 0) {
            m_combo->setCurrentIndex(index);
        } else if (m_combo->count() > 0) {
            const int first = m_combo->itemData(0).toInt();
            // An entry without a usable id reads as 0 and is shown but not switched to.
            if (first > 0)
                pendingSwitch = first;
            m_combo->setCurrentIndex(0);
        }
    }

    fitEntries();

    const int listed = int(branches.size());
    // No branches hide the picker and two or more show it. A single one is shown to a user whose
    // role is tied to a branch, or to a non-admin in a business with several branches, who then
    // sees where they work; an admin with one branch has nothing to choose.
    const bool showPicker = listed > 1 || (listed == 1 && (scopedUser || (!adminLike && multiBranch)));
    setVisible(showPicker);
    m_combo->setVisible(showPicker);
    m_label->setVisible(showPicker && !m_compact);
    if (m_manageBtn)
        m_manageBtn->hide();
    // The flag is a plain bool and does not count, so a reload nested inside this one would
    // release it too early. The switch therefore comes after this line, when the box is finished.
    m_block = false;

    if (pendingSwitch > 0)
        context.setCurrentBranch(pendingSwitch);
}

void BranchSelector::onExternalBranchChanged()
{
    reload();
}

void BranchSelector::openBranchManager()
{
    openManager();
}

// Handles choices made by the user; changes made by reload and an index of -1, which means no
// entry, are dropped at once.
void BranchSelector::onIndexChanged(int index)
{
    if (m_block || index < 0)
        return;
    const int id = m_combo->itemData(index).toInt();
    BranchContext& context = BranchContext::instance();
    if (id >= 0) {
        // The box already shows the new entry when this runs. If the context refuses, reload puts
        // it back, and listeners hear of accepted switches alone.
        if (context.setCurrentBranch(id))
            emit branchChanged(id);
        else
            reload();
        return;
    }
    if (context.setAllBranchesMode(true))
        emit allBranchesSelected();
    else
        reload();
}

// Returns null after a missing business number or a failed rights check, so callers must test the
// result. Otherwise the page belongs to the given parent.
QWidget* BranchSelector::createBranchManagerWidget(QWidget* parent)
{
    const qint64 businessId = BranchPull::businessNumber();
    if (businessId <= 0) {
        Dialogs::warning(parent, tr("Branches"), tr("No business selected."));
        return nullptr;
    }
    if (!BranchStyle::requireBranchManager(parent))
        return nullptr;
    return new BranchManagerPage(businessId, parent);
}

void BranchSelector::openManager()
{
    // Created before the dialog, so a refusal opens no empty window. The page starts as a child of
    // this widget; adding it to the layout moves it into the dialog, which then destroys it on
    // leaving the function.
    QWidget* page = createBranchManagerWidget(this);
    if (!page)
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Manage Branches"));
    dialog.setMinimumSize(820, 720);
    dialog.setStyleSheet(BranchStyle::branchDialogStyle());
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    Dialogs::exec(&dialog);

    // Done after every closing, whether or not anything was changed in the dialog. The pull comes
    // first so that reload builds the box from the refreshed branches.
    BranchManagerPage::syncLocalBranches();
    reload();
}
