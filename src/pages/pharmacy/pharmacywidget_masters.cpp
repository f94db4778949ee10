// The workspace's "Masters" tab: the five medicine master lists, one inner tab each, on the
// master list pages the products page uses too, with switching back on and deleting.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/pharmacy/pharmacymasterpage.h"

#include <QTabWidget>

QWidget* PharmacyWidget::buildMasters()
{
    using Page = Pharmacy::PharmacyMasterPage;
    auto* inner = new QTabWidget;
    inner->setObjectName(QStringLiteral("pharmacyMasterTabs"));
    const struct
    {
        Page::Kind kind;
        const char* title;
    } lists[] = {{Page::Generic, QT_TR_NOOP("Generic")},
                 {Page::Manufacturer, QT_TR_NOOP("Manufacturer")},
                 {Page::DosageForm, QT_TR_NOOP("Dosage Form")},
                 {Page::Category, QT_TR_NOOP("Medicine Category")},
                 {Page::DrugGroup, QT_TR_NOOP("Drug Group")}};
    for (const auto& list : lists)
        inner->addTab(new Page(list.kind, nullptr, false, Page::Workspace), tr(list.title));
    // A list is read when it comes into view, so the workspace's start reads none of them.
    const auto reloadCurrent = [inner] {
        if (auto* page = qobject_cast<Page*>(inner->currentWidget()))
            page->reload();
    };
    // (The workspace's refresh reads the list in view when the tab is shown.)
    connect(inner, &QTabWidget::currentChanged, inner, reloadCurrent);
    return inner;
}
