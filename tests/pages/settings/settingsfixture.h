#pragma once

// Shared by the settings page tests: a business with one or two branches, the page shown
// at its working size, and the navigation button of a panel found by its name.

#include "../../branch/branchfixture.h"

#include "pages/settings/settingswidget.h"

#include <QAbstractButton>
#include <QButtonGroup>

#include <algorithm>
#include <memory>

namespace SettingsFixture {

struct Business
{
    std::unique_ptr<TestEnvironment> env;
    int main = 0;
    int north = 0;
};

// `branches` active branches (1 or 2), the main one current, the owner signed in.
inline void openBusiness(Business& b, int branches)
{
    b.env = std::make_unique<TestEnvironment>();
    QVERIFY(BranchFixture::openDatabase());
    b.main = BranchFixture::addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"),
                                      true, QStringLiteral("B1"));
    b.north = BranchFixture::addBranch(QStringLiteral("North"), QStringLiteral("NORTH"),
                                       branches > 1 ? QStringLiteral("Active") : QStringLiteral("Inactive"), false,
                                       QStringLiteral("B1"));
    BranchFixture::signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
    DatabaseManager::instance().setCurrentBranchId(b.main);
    BranchContext::instance().refreshBranches();
    QVERIFY(BranchContext::instance().setCurrentBranch(b.main));
}

// True once the shop panel has grown to hold its lower part. That part is put in while the
// panel keeps its old height; the panel grows in a later pass of layout requests, and until
// then the new part is squeezed into the old height and every place inside it is one it
// will not keep. Once laid out, a panel in a resizable scroll area is at least as tall as
// its layout's minimum and as its height for its width.
inline bool shopPanelLaidOut(SettingsWidget& page)
{
    auto* cards = page.findChild<QWidget*>(QStringLiteral("settingsShopCardsRest"));
    QWidget* panel = cards ? cards->parentWidget() : nullptr;
    if (!panel)
        return false;
    const int forWidth = panel->hasHeightForWidth() ? panel->heightForWidth(panel->width()) : 0;
    return panel->height() >= std::max(panel->minimumSizeHint().height(), forWidth);
}

inline void showSettingsPage(SettingsWidget& page)
{
    page.resize(1280, 720);
    page.show();
    QVERIFY(page.isBuilt());
    // The shop panel's lower part follows the first paint; a test that scrolls to a control
    // in it, or reads where one sits, needs the panel laid out with it, not only built.
    QTRY_VERIFY(page.shopPanelComplete());
    QTRY_VERIFY(shopPanelLaidOut(page));
}

inline void switchBranch(int branchId)
{
    DatabaseManager::instance().setCurrentBranchId(branchId);
    QVERIFY(BranchContext::instance().setCurrentBranch(branchId));
}

inline QAbstractButton* navButton(QButtonGroup* group, const QString& part)
{
    for (QAbstractButton* b : group->buttons()) {
        if (b->text().contains(part))
            return b;
    }
    return nullptr;
}

// The page shown with the panel whose navigation button names `part` opened (a panel that
// saves on its own is built when first opened).
inline void showSettingsPanel(SettingsWidget& page, const QString& part)
{
    showSettingsPage(page);
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : page.findChildren<QAbstractButton*>()) {
        if (b->isCheckable() && b->text().contains(part))
            button = b;
    }
    QVERIFY(button);
    button->click();
}

} // namespace SettingsFixture
