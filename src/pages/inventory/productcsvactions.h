#pragma once

#include "data/catalogue/productcsv.h"
#include "data/slicedjob.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class QLabel;
class QPushButton;
class QWidget;
class SlicedAction;

// The products page's three CSV actions: export, sample template and import. Every
// dialog and message goes through the Dialogs seam with `parent` as its parent.
namespace ProductCsvActions {

// Writes `rows` (the listed products; when empty, the current branch's products are read
// afresh). Needs inventory.export, since the file shows costs. True when a file was written.
bool exportProducts(QWidget* parent, const QList<QVariantMap>& rows);
void downloadProductTemplate(QWidget* parent);

// "Import CSV": asks for the file and the go-ahead, then imports it a slice at a time while
// the window answers, the button being its Cancel and `line` telling how far it is. When
// the rows were checked first and some were refused, it asks whether to import the others;
// the result is told last. Adding needs inventory.create, updating inventory.edit.
class ImportAction : public QObject
{
    Q_OBJECT

public:
    ImportAction(QWidget* page, QPushButton* button, QLabel* line);
    ~ImportAction() override;

    // The button's click: starts an import, or stops the one under way.
    void clicked();
    bool isRunning() const;

signals:
    // Products were added or updated: the page reloads.
    void imported();
    // A run ended and its result was told.
    void ended();

private:
    void start(const QString& path, const ProductCsv::ImportOptions& options);
    void finish(SlicedJob::End end);
    void announce(const QVariantMap& result);
    QString progressText() const;

    QWidget* m_page;
    QPointer<QPushButton> m_button;
    SlicedAction* m_action;
    QString m_path;
    ProductCsv::ImportOptions m_options;
    std::unique_ptr<ProductCsv::Import> m_import;
};

} // namespace ProductCsvActions
