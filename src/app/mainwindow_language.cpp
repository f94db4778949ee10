#include "app/mainwindow.h"

#include "app/refusednotice.h"
#include "app/windowlanguage.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/settings/settingswidget.h"
#include "ui/dialogs.h"

#include <QFrame>
#include <QListWidget>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>

// A pass over a widget costs in proportion to the widgets below it, so none ever walks the
// whole window on an everyday step: a page is put into the window's language when it is
// built, when it is shown for the first time after a change of language, and (in Bangla)
// when it is shown again, after its refresh, which may have set English texts; the header
// and the sidebar on every change of page, and the sidebar when it is relabelled or
// expanded. Widgets a page adds later are translated as they are first polished (see
// WindowLanguage). Other pages' widgets are left alone until they are shown.

WindowLanguage& MainWindow::language()
{
    if (!m_language) {
        m_language = new WindowLanguage(this);
        m_language->setBengali(bengaliMode);
    }
    return *m_language;
}

QString MainWindow::translateText(const QString& source) const
{
    return bengaliMode ? const_cast<MainWindow*>(this)->language().translate(source) : source;
}

quint64 MainWindow::languageWidgetsTouched() const
{
    return m_language ? m_language->widgetsTouched() : 0;
}

void MainWindow::translateSidebar()
{
    // A collapsed sidebar shows icons only; its texts come back when it is expanded.
    if (!sidebarList || !sidebarExpanded)
        return;
    WindowLanguage& lang = language();
    for (int row = 0; row < sidebarList->count(); ++row)
        lang.sidebarItem(sidebarList->item(row), kOriginalTextRole, kWrittenTextRole);
}

void MainWindow::translateChrome()
{
    // Everything of the window but its pages: the header, the sidebar's own widgets, the
    // status bar.
    language().tree(this, contentStack);
    translateSidebar();
    setWindowTitle(bengaliMode ? QStringLiteral("ORVANE | ব্যবসা ব্যবস্থাপনা সফটওয়্যার")
                               : QStringLiteral("ORVANE | One Platform Every Business v1.1.3"));
}

void MainWindow::translatePage(int index)
{
    if (index < 0 || index >= m_builtPages.size() || !m_builtPages.at(index))
        return;
    language().tree(m_builtPages.at(index));
    if (index < m_pageLanguageEpoch.size())
        m_pageLanguageEpoch[index] = m_languageEpoch;
}

bool MainWindow::pageLanguageCurrent(int index) const
{
    return index >= 0 && index < m_pageLanguageEpoch.size() && m_pageLanguageEpoch.at(index) == m_languageEpoch;
}

void MainWindow::schedulePageLanguagePass()
{
    if (m_languagePassQueued)
        return;
    // English texts are what a page sets itself: a page passed since the last change of
    // language needs nothing in English.
    if (!bengaliMode && (currentPageIndex < 0 || pageLanguageCurrent(currentPageIndex)))
        return;
    m_languagePassQueued = true;
    // After everything the change of page did, the page's refresh included.
    QTimer::singleShot(0, this, [this] {
        m_languagePassQueued = false;
        if (currentPageIndex < 0)
            return;
        if (bengaliMode || !pageLanguageCurrent(currentPageIndex))
            translatePage(currentPageIndex);
        if (bengaliMode)
            translateChrome();
    });
}

void MainWindow::applyLanguage()
{
    language().setBengali(bengaliMode);
    translateChrome();
    for (int index = 0; index < m_builtPages.size(); ++index)
        translatePage(index);
}

namespace {

// Set on a machine whose user chose the language there without the right to change the
// shop's: that choice stands over the shop's stored language.
const QString kLanguageChosenHere = QStringLiteral("language_chosen_here");

} // namespace

bool MainWindow::startsInBengali()
{
    QSettings machine(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    QString language = machine.value(QStringLiteral("language"), QStringLiteral("en")).toString();
    // The shop's language (this branch's, where branches keep their own settings), unless
    // this machine's user chose one here.
    if (!machine.value(kLanguageChosenHere, false).toBool()) {
        const QString stored = DatabaseManager::instance().branchSetting(QStringLiteral("language")).trimmed();
        if (!stored.isEmpty()) {
            language = stored;
            machine.setValue(QStringLiteral("language"), language);
        }
    }
    return language == QLatin1String("bn");
}

void MainWindow::chooseLanguage(bool bengali)
{
    // The cloud takes a shop setting only from a role that may edit settings; from any
    // other the change would wait, refused, where only the owner could clear it.
    const bool forTheShop = RoleManager::instance().hasPermission(QStringLiteral("settings.edit"));
    if (forTheShop) {
        QString error;
        if (!DatabaseManager::instance().setBranchSetting(QStringLiteral("language"),
                                                          bengali ? QStringLiteral("bn") : QStringLiteral("en"), &error)) {
            Dialogs::warning(this, QStringLiteral("Language"),
                             QStringLiteral("The language could not be stored; nothing was changed.\n\n%1").arg(error));
            return;
        }
        if (settingsPage)
            settingsPage->showLanguage(bengali);
    }
    QSettings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE")).setValue(kLanguageChosenHere, !forTheShop);
    switchLanguage(bengali);
}

void MainWindow::shopLanguageSaved(bool bengali)
{
    QSettings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE")).remove(kLanguageChosenHere);
    switchLanguage(bengali);
}

void MainWindow::switchLanguage(bool bengali)
{
    bengaliMode = bengali;
    QSettings machine(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    machine.setValue(QStringLiteral("language"), bengali ? QStringLiteral("bn") : QStringLiteral("en"));
    // Every page is behind now; each catches up when it is next shown.
    ++m_languageEpoch;
    language().setBengali(bengali);
    translateChrome();
    translatePage(currentPageIndex);
    if (refusedNotice)
        refusedNotice->refresh();
}
