/*
 * Shows the registered devices as a searchable, paged table, a detail page for one device, and a
 * dialog that adds or edits one. Both pages are built once, before the first load, and sit in one
 * stacked widget. Rows travel as QVariantMap from DatabaseManager into cells, labels and fields,
 * and come back from the dialog as a record map. loadPage() fills the table from the search text
 * and the pager's place, and reuses the last total until refreshList() marks it stale after a save
 * or delete. Categories and accessories are compared and saved as English keys, whatever language
 * is shown.
 */
#include "pages/repairs/devicewidget.h"
#include "pages/repairs/deviceaccessories.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/repairs/devicecount.h"
#include "data/reports/backgroundread.h"
#include "pages/shared/customerpicker.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/paintedcells.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QIcon>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {


// The module name handed to the permission checks of the toolbar, the row menu, the dialog and
// deletion. Sharing one string keeps them all asking about the same module.
const QString& repairModule()
{
    static const QString module = QStringLiteral("repair");
    return module;
}

// A missing column and a null value both give an empty string, so callers test isEmpty() and need
// not look for the key.
QString deviceText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// For display only. The dialog and the export read deviceText() directly, so the dash does not end
// up in a record or a CSV file.
QString deviceOrDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Category keys in the order the dialog offers them. Their spelling matters elsewhere:
// categoryBadge() matches its colours to these words and the dialog compares with "Mobile" for the
// IMEI field.
const QStringList& deviceCategories()
{
    static const QStringList categories{QStringLiteral("Laptop"), QStringLiteral("Desktop"), QStringLiteral("Mobile"),
                                        QStringLiteral("Printer"), QStringLiteral("CCTV"),   QStringLiteral("Other")};
    return categories;
}

// The words that get a check box in the dialog, fewer than DeviceAccessories::names() holds.
// setAccessoriesChecks() uses this list to decide what goes to the free-text field, so a stored
// "Stylus" is kept there as text.
const QStringList& accessoryNames()
{
    static const QStringList names{QStringLiteral("Charger"), QStringLiteral("Bag"), QStringLiteral("Mouse"),
                                   QStringLiteral("Battery"), QStringLiteral("Box"), QStringLiteral("Cable")};
    return names;
}

// The colour is looked up by the stored English word and only then is the word translated for the
// pill; translating first would miss the colours in any other language. A category without a
// colour of its own gets the grey pill with its own word, and an empty one reads "Other".
QTableWidgetItem* categoryBadge(const QString& category)
{
    struct Look
    {
        const char* name;
        const char* fg;
        const char* bg;
    };
    static const Look looks[] = {{"Laptop", "#1d4ed8", "#dbeafe"},  {"Desktop", "#6d28d9", "#ede9fe"},
                                 {"Mobile", "#be185d", "#fce7f3"},  {"Printer", "#c2410c", "#ffedd5"},
                                 {"CCTV", "#0f766e", "#ccfbf1"}};
    for (const Look& look : looks) {
        if (category == QLatin1String(look.name))
            return PaintedCells::pillItem(LanguageManager::currentText(category), QLatin1String(look.bg),
                                          QLatin1String(look.fg));
    }
    return PaintedCells::pillItem(LanguageManager::currentText(category.isEmpty() ? QStringLiteral("Other") : category),
                                  QStringLiteral("#f1f5f9"), QStringLiteral("#475569"));
}

// Looks for a word anywhere in the lower-cased category, so free wording such as "Gaming Notebook"
// still gets the laptop icon. The first match wins, and whatever matches nothing, an empty
// category included, gets the desktop icon.
QString deviceIconFor(const QString& category)
{
    const QString c = category.toLower();
    if (c.contains(QLatin1String("laptop")) || c.contains(QLatin1String("notebook")))
        return QStringLiteral("💻");
    if (c.contains(QLatin1String("mobile")) || c.contains(QLatin1String("phone")))
        return QStringLiteral("📱");
    if (c.contains(QLatin1String("tablet")) || c.contains(QLatin1String("ipad")))
        return QStringLiteral("📲");
    if (c.contains(QLatin1String("printer")))
        return QStringLiteral("🖨");
    return QStringLiteral("🖥");
}

// The caller's css comes after the reset, so a background or border given there would win over the
// transparent one.
QLabel* detailLabel(const QString& text, const QString& css, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("background:transparent; border:none; ") + css);
    return label;
}

// The style is tied to the object name because QLabel derives from QFrame: a plain QFrame rule
// would draw the border round each label inside the card as well.
QFrame* detailCardFrame(const QString& objectName, int radius, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background:#ffffff; border:1px solid #e8edf3; border-radius:%2px; }")
                             .arg(objectName)
                             .arg(radius));
    auto* shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(15, 23, 42, 22));
    frame->setGraphicsEffect(shadow);
    return frame;
}

QFrame* detailDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#eef2f7; border:none;"));
    return line;
}

// Hands the card's layout back through body, which must not be null, for the caller to add rows
// below the divider. setupDetailPage() passes the same variable for each card, so a card's rows
// have to be added before the next call replaces the pointer.
QFrame* infoCard(const QString& icon, const QString& title, const QString& tint, QVBoxLayout** body, QWidget* parent)
{
    QFrame* card = detailCardFrame(QStringLiteral("infoCard"), 16, parent);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(20, 18, 20, 18);
    lay->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* tile = new QLabel(icon, card);
    tile->setFixedSize(30, 30);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background:%1; border:none; border-radius:9px; font-size:14px;").arg(tint));
    head->addWidget(tile);
    head->addWidget(detailLabel(title, QStringLiteral("color:#0f172a; font-size:15px; font-weight:800;"), card), 1);
    lay->addLayout(head);
    lay->addWidget(detailDivider(card));
    *body = lay;
    return card;
}

// Returns the value label, which showDetailPage() fills later. body must already be set on a
// widget, since that widget becomes the labels' parent. last leaves out the divider under the row,
// and rowOut gives out the row's layout for adding more to it, as the password row does with its
// button.
QLabel* addDetailRow(QVBoxLayout* body, const QString& caption, bool last, QHBoxLayout** rowOut = nullptr)
{
    // The row's labels are made on the card itself, as the rest of the page is.
    QWidget* card = body->parentWidget();
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* cap = detailLabel(caption, QStringLiteral("color:#94a3b8; font-size:12px; font-weight:600;"), card);
    // One fixed width for the captions makes the values of all rows start at the same place.
    cap->setFixedWidth(105);
    QLabel* value = detailLabel(QStringLiteral("—"), QStringLiteral("color:#0f172a; font-size:13px; font-weight:600;"),
                                card);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(cap);
    row->addWidget(value, 1);
    body->addLayout(row);
    if (!last)
        body->addWidget(detailDivider(card));
    if (rowOut)
        *rowOut = row;
    return value;
}

// An eye drawn for the field's show-the-code button. A line edit's button draws its icon
// only: with an empty icon and the eye as text it was a blank sliver no one could see.
QIcon revealEyeIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#475569")), 2.4));
    QPainterPath lid;
    // Two curves between the same corners form the lid. A quadratic curve gets only halfway to its
    // control point: from y 16 towards 3 it peaks at 9.5, and towards 29 it ends at 22.5. The
    // pupil, from 11.5 to 20.5, therefore fits between them.
    lid.moveTo(3, 16);
    lid.quadTo(16, 3, 29, 16);
    lid.quadTo(16, 29, 3, 16);
    painter.drawPath(lid);
    painter.setBrush(QColor(QStringLiteral("#475569")));
    painter.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    // Painting ends here so that the icon takes a finished pixmap no painter is still working on.
    painter.end();
    return QIcon(pixmap);
}

// The English word an accessory box stands for: its key, or its text for a box made without one.
QString accessoryKey(const QCheckBox* box)
{
    const QString key = box->property("accessoryKey").toString();
    return key.isEmpty() ? box->text() : key;
}

// Adds a checkable eye at the end of the field that switches between dots and clear text; the
// field's content is not touched. The field is also the connection's context, so the lambda cannot
// run once the field it captured is gone.
QAction* revealToggle(QLineEdit* edit)
{
    QAction* eye = edit->addAction(revealEyeIcon(), QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("revealCode"));
    eye->setToolTip(QStringLiteral("Show"));
    eye->setCheckable(true);
    QObject::connect(eye, &QAction::toggled, edit, [edit](bool shown) {
        edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    return eye;
}

} // namespace

// setupUI() has to come first: styling and compacting act on the widgets it makes, and
// refreshList() needs its table, search field, pager and timer.
DeviceWidget::DeviceWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    applyStyles();
    ListPageKit::compactFields(this);
    refreshList();
}

// Defined here, where backgroundread.h is included, because destroying m_countRead needs the
// complete BackgroundRead type.
DeviceWidget::~DeviceWidget() = default;

void DeviceWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    setupDetailPage();
    // The order fixes the indexes: showListPage() selects 0 and showDetailPage() selects 1, so
    // swapping these two lines would swap the pages.
    stack->addWidget(listPage);
    stack->addWidget(detailPage);
}

void DeviceWidget::applyStyles()
{
    UiStyle::applyPageStyle(this);
}

void DeviceWidget::setupListPage()
{
    listPage = new QWidget(stack);
    auto* lay = new QVBoxLayout(listPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    countLabel = ListPageKit::addTitleRow(lay, listPage, QStringLiteral("Devices"), QStringLiteral("deviceCount"),
                                          QStringLiteral("0 devices"));
    const ListPageKit::Toolbar toolbar = ListPageKit::addToolbar(
        lay, listPage, QStringLiteral("deviceSearch"), QStringLiteral("Search serial, IMEI, brand, model, customer..."));
    searchEdit = toolbar.search;
    btnExport = ListPageKit::addExportButton(toolbar, repairModule());
    btnAdd = ListPageKit::addNewButton(toolbar, QStringLiteral("+ New Device"), repairModule());

    table = new QTableWidget(listPage);
    table->setObjectName(QStringLiteral("deviceTable"));
    // Columns are addressed by number elsewhere: loadPage() fills them, fillRowMenu() reads brand
    // and model from 4 and 5, and the painters sit on 3 and 9. A column added or moved here needs
    // all of those changed too.
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("Device ID"), QStringLiteral("Customer"),
                             QStringLiteral("Category"), QStringLiteral("Brand"), QStringLiteral("Model"),
                             QStringLiteral("Serial"), QStringLiteral("IMEI"), QStringLiteral("Date"),
                             QStringLiteral("Action")},
                            {48, 92, 0, 90, 85, 100, 102, 100, 95, 106}, 2, 9);
    // The category pill and the row's actions are painted, not made as widgets for each row:
    // a keystroke's reload then builds only the page's cells.
    table->setItemDelegateForColumn(3, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    PaintedCells::RowActions::install(table, 9, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    lay->addWidget(table, 1);

    // Turning a page calls loadPage() and not refreshList(), so a total already counted for the
    // same search is used again.
    ListPageKit::addPager(m_pager, lay, listPage, QStringLiteral("devPageBar"), countLabel, QStringLiteral("devices"),
                          this, [this] { loadPage(); });

    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &DeviceWidget::loadPage);
    // Typing does not load directly: onSearchChanged() starts the pause and its timeout loads, so
    // keystrokes closer together than the pause end in one load.
    connect(searchEdit, &QLineEdit::textChanged, this, &DeviceWidget::onSearchChanged);
    connect(btnExport, &QPushButton::clicked, this, &DeviceWidget::onExport);
    connect(btnAdd, &QPushButton::clicked, this, [this] { showDeviceDialog(QString()); });
    ListPageKit::openRowsOnDoubleClick(table, this, [this](const QString& id) { showDetailPage(id); });
}

void DeviceWidget::refreshList()
{
    // Shown again or changed here: the register may have changed, so it is counted afresh.
    m_countValid = false;
    loadPage();
}

// Reads one page of rows and settles the total in one of three ways: kept from the last count,
// counted before the rows, or left until after them. The pager is told the total, or a lower bound
// for it, in each case before the table is filled.
void DeviceWidget::loadPage()
{
    ListPageKit::clearForReload(table, m_searchPause);

    // A count still running belongs to an earlier load. Its result would overwrite the total and
    // the counted search that this load is about to set, so it is cancelled first.
    if (m_countRead)
        m_countRead->cancel();
    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit ? searchEdit->text() : QString();
    const bool kept = m_countValid && search == m_countedSearch;
    // A search's first page is read before its count: counting the matches walks every
    // device, so a keystroke shows its page at once and the count follows.
    const bool countLater = !kept && !search.trimmed().isEmpty() && m_pager.page == 0;
    if (!kept && !countLater) {
        m_pager.total = db.countDevices(search);
        // The total, the text it was counted for and the valid flag are set together wherever a
        // count comes in. A total stored without its text would be taken for that of another
        // search.
        m_countedSearch = search;
        m_countValid = true;
    }
    if (!countLater)
        m_pager.show(m_pager.total);
    const int offset = m_pager.offset();
    const QList<QVariantMap> rows = db.getAllDevices(search, m_pager.pageSize, offset);
    if (countLater) {
        // This works because countLater implies page 0: were the page size 50, 7 rows read from
        // the start would be all 7 matches, and no count is needed. A full page of 50 cannot tell
        // whether more follow, so that one is counted. No rows at all gives a total of 0.
        if (rows.size() < m_pager.pageSize) {
            // A page that is not full is every match.
            m_pager.total = int(rows.size());
            m_countedSearch = search;
            m_countValid = true;
            m_pager.show(m_pager.total);
        } else {
            // Until the count arrives, the number of rows read is only a lower bound. m_countValid
            // and m_countedSearch stay as they were, so this search does not yet pass for counted.
            m_pager.showAtLeast(int(rows.size()));
            countSearchLater(search);
        }
    }
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No devices found"));
        return;
    }
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = deviceText(row, "device_id");
        // Numbering runs on across pages: with an offset of 50 the first row of the page is number
        // 51.
        ListPageKit::putNumberAndId(table, r, offset + r + 1, id);
        const QString customer = deviceText(row, "customer_name");
        // A device without a customer name shows the customer's id, so the row still says whose it
        // is.
        table->setItem(r, 2, ListPageKit::cell(customer.isEmpty() ? deviceText(row, "customer_id") : customer));
        table->setItem(r, 3, categoryBadge(deviceText(row, "category")));
        const QString brand = deviceText(row, "brand");
        const QString model = deviceText(row, "model");
        table->setItem(r, 4, ListPageKit::cell(brand));
        table->setItem(r, 5, ListPageKit::cell(model));
        table->setItem(r, 6, ListPageKit::cell(deviceText(row, "serial_number")));
        table->setItem(r, 7, ListPageKit::cell(deviceOrDash(deviceText(row, "imei"))));
        // Ten characters keep the day of a "yyyy-MM-dd hh:mm" text. The detail page takes 16 and
        // so keeps the minutes too.
        table->setItem(r, 8, ListPageKit::cell(deviceText(row, "created_at").left(10)));

        table->setItem(r, 9, new QTableWidgetItem);
        table->setRowHeight(r, 46);
    }
}

// Counts the matches on BackgroundRead's own connection and gives the pager the exact total
// afterwards. The job captures just the prepared read, by value, and touches neither the widget
// nor its fields. The search text is copied as well: if the user has typed on by the time the
// result lands, m_countedSearch still names the text that was counted, and the next load sees that
// it differs.
void DeviceWidget::countSearchLater(const QString& search)
{
    const DatabaseManager::ListCountRead read = DeviceCount::read(search);
    // Made at the first search that needs it and then reused, which is why loadPage() tests the
    // pointer before cancelling.
    if (!m_countRead)
        m_countRead = std::make_unique<BackgroundRead>(this);
    m_countRead->run([read](const QSqlDatabase& on) -> QVariant { return DatabaseManager::runListCount(on, read); },
                     [this, search](const QVariant& result) {
                         m_pager.total = result.toInt();
                         m_countedSearch = search;
                         m_countValid = true;
                         m_pager.show(m_pager.total);
                     });
}

// Fills the action menu of one table row from its cells. A row without an id, a brand cell or a
// model cell gets no entries. The entries capture the id and the label by value, not the row
// number, since a reload can put another device in that row.
void DeviceWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString id = ListPageKit::idAt(table, row);
    const QTableWidgetItem* brand = table->item(row, 4);
    const QTableWidgetItem* model = table->item(row, 5);
    if (id.isEmpty() || !brand || !model)
        return;
    // Both texts go into one arg() call, which replaces the places in a single pass. With two
    // chained calls, a brand containing "%2" would have the model put inside it.
    const QString label = QStringLiteral("%1 %2").arg(brand->text(), model->text());
    menu->addAction(QStringLiteral("Details"), this, [this, id] { showDetailPage(id); });
    menu->addAction(QStringLiteral("Edit"), this, [this, id] { showDeviceDialog(id); });
    menu->addAction(QStringLiteral("Delete"), this, [this, id, label] { deleteDevice(id, label); });
    // The gate is given the entry's text, so these words must equal the ones used in addAction()
    // above, and the entries must already be in the menu. Details is open without a gate.
    gateMenuText(menu, QStringLiteral("Edit"), repairModule(), QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), repairModule(), QStringLiteral("delete"));
}

// setText() runs onSearchChanged() before it returns, so the pager is back on the first page when
// loadPage() reads it. If the field already holds the text, nothing is reloaded.
void DeviceWidget::applyGlobalSearch(const QString& text)
{
    if (!searchEdit || searchEdit->text() == text)
        return;
    searchEdit->setText(text);
    // A hit picked in the global search is shown at once, not after the typing pause.
    loadPage();
}

// The page goes back to 0 because the old place means nothing in a new result, and because
// loadPage() shows rows ahead of their count on that page alone. Starting a running timer begins
// its wait again, so the load follows the last keystroke.
void DeviceWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    m_searchPause->start();
}

// Exports the devices matching the text in the search field, not just the page on the screen: the
// query gets -1 and 0 in place of the pager's size and offset. The field is read now, even if the
// typing pause has not run out yet.
void DeviceWidget::onExport()
{
    const QList<QVariantMap> rows =
        DatabaseManager::instance().getAllDevices(searchEdit ? searchEdit->text() : QString(), -1, 0);
    // Tested before the path is asked for, so the user does not choose a file that would then hold
    // nothing but headings.
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No devices to export."));
        return;
    }
    const QString path = ListPageKit::askExportPath(this, QStringLiteral("Export Devices"),
                                                    ListPageKit::stampedFileName(QStringLiteral("devices_export_%1.csv")));
    // An empty path ends the export without a message.
    if (path.isEmpty())
        return;
    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("SL"), QStringLiteral("Device ID"), QStringLiteral("Customer"), QStringLiteral("Category"),
             QStringLiteral("Brand"), QStringLiteral("Model"), QStringLiteral("Serial"), QStringLiteral("IMEI"),
             QStringLiteral("Date")});
    int sl = 0;
    for (const QVariantMap& row : rows) {
        csv.integer(++sl);
        // These keys stand in the order of the headings above, between SL and Date. A key added or
        // moved here needs the same change there, or values end up under the wrong heading.
        for (const char* key : {"device_id", "customer_name", "category", "brand", "model", "serial_number", "imei"})
            csv.text(deviceText(row, key));
        csv.text(deviceText(row, "created_at").left(10)).endRow();
    }
    if (!csv.save(path)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("Could not write file."));
        return;
    }
    // The path goes in last, so a "%1" in a folder or file name is not taken for a place to fill.
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 device(s) to:\n%2").arg(rows.size()).arg(path));
}

// ---- Detail view ---------------------------------------------------------------------------

void DeviceWidget::setupDetailPage()
{
    // Builds the page once, with dashes for values. showDetailPage() later changes only texts, the
    // icon and the state of the reveal button, so the labels it needs are kept as members.
    detailPage = new QWidget(stack);
    auto* lay = new QVBoxLayout(detailPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(16);

    auto* top = new QHBoxLayout;
    btnBack = new QPushButton(QStringLiteral("← Back to Devices"), detailPage);
    btnBack->setObjectName(QStringLiteral("btnSecondary"));
    btnBack->setCursor(Qt::PointingHandCursor);
    btnEditFromDetail = new QPushButton(QStringLiteral("✎  Edit Device"), detailPage);
    btnEditFromDetail->setObjectName(QStringLiteral("btnPrimary"));
    btnEditFromDetail->setCursor(Qt::PointingHandCursor);
    top->addWidget(btnBack);
    top->addStretch();
    top->addWidget(btnEditFromDetail);
    lay->addLayout(top);
    connect(btnBack, &QPushButton::clicked, this, &DeviceWidget::showListPage);
    connect(btnEditFromDetail, &QPushButton::clicked, this, [this] {
        if (currentDetailId.isEmpty())
            return;
        // The copy keeps naming the device that was edited, whatever happens to currentDetailId
        // while the dialog is open. After a successful save the page is read again; a cancelled or
        // failed one leaves it as it is.
        const QString id = currentDetailId;
        if (showDeviceDialog(id))
            showDetailPage(id);
    });

    QFrame* head = detailCardFrame(QStringLiteral("deviceModernHeader"), 18, detailPage);
    auto* headLay = new QHBoxLayout(head);
    headLay->setContentsMargins(24, 22, 24, 22);
    headLay->setSpacing(18);
    auto* icon = new QLabel(QStringLiteral("💻"), head);
    // showDetailPage() finds this label by its object name, as no member points to it; renaming it
    // here alone would freeze the icon.
    icon->setObjectName(QStringLiteral("deviceIcon"));
    icon->setFixedSize(68, 68);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("QLabel#deviceIcon { background:qlineargradient(x1:0,y1:0,x2:1,y2:1,stop:0 #dbeafe, "
                                       "stop:1 #e0e7ff); border:none; border-radius:18px; font-size:30px; }"));
    headLay->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    names->addStretch();
    dBrand = detailLabel(QStringLiteral("—"), QStringLiteral("font-size:23px; font-weight:800; color:#0f172a;"), head);
    dModel = detailLabel(QStringLiteral("—"), QStringLiteral("font-size:14px; font-weight:600; color:#475569;"), head);
    dDeviceId = detailLabel(QStringLiteral("ID: —"),
                            QStringLiteral("font-size:12px; font-weight:600; color:#94a3b8; letter-spacing:0.5px;"), head);
    names->addWidget(dBrand);
    names->addWidget(dModel);
    names->addWidget(dDeviceId);
    names->addStretch();
    headLay->addLayout(names);
    headLay->addStretch();
    auto* registered = new QLabel(QStringLiteral("●  REGISTERED DEVICE"), head);
    registered->setAlignment(Qt::AlignCenter);
    registered->setStyleSheet(QStringLiteral("background:#ecfdf5; color:#15803d; border-radius:12px; padding:6px 14px; "
                                             "font-size:10px; font-weight:800; letter-spacing:0.5px;"));
    headLay->addWidget(registered, 0, Qt::AlignTop);
    lay->addWidget(head);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(14);
    QVBoxLayout* body = nullptr;
    QFrame* identity = infoCard(QStringLiteral("👤"), QStringLiteral("Customer & Device Identity"),
                                QStringLiteral("#eff6ff"), &body, detailPage);
    dCustomer = addDetailRow(body, QStringLiteral("Customer"), false);
    dCategory = addDetailRow(body, QStringLiteral("Category"), false);
    dSerial = addDetailRow(body, QStringLiteral("Serial Number"), false);
    dImei = addDetailRow(body, QStringLiteral("IMEI"), true);
    body->addStretch();
    cards->addWidget(identity, 1);
    QFrame* security = infoCard(QStringLiteral("🔒"), QStringLiteral("Security & Accessories"), QStringLiteral("#fef3c7"),
                                &body, detailPage);
    QHBoxLayout* passwordRow = nullptr;
    dPassword = addDetailRow(body, QStringLiteral("Password"), false, &passwordRow);
    dPassword->setObjectName(QStringLiteral("deviceUnlockCode"));
    btnRevealCode = new QPushButton(QStringLiteral("👁 Show"), security);
    btnRevealCode->setObjectName(QStringLiteral("btnSecondary"));
    btnRevealCode->setCursor(Qt::PointingHandCursor);
    btnRevealCode->setCheckable(true);
    passwordRow->addWidget(btnRevealCode);
    // toggled is also emitted when code changes the button, not only on a click. Places that reset
    // the button therefore block its signals while they do so.
    connect(btnRevealCode, &QPushButton::toggled, this, &DeviceWidget::revealUnlockCode);
    dAccessories = addDetailRow(body, QStringLiteral("Accessories"), false);
    dCreated = addDetailRow(body, QStringLiteral("Registered"), true);
    body->addStretch();
    cards->addWidget(security, 1);
    lay->addLayout(cards);

    QFrame* condition = infoCard(QStringLiteral("📝"), QStringLiteral("Condition & Notes"), QStringLiteral("#f5f3ff"),
                                 &body, detailPage);
    dCondition = addDetailRow(body, QStringLiteral("Condition"), false);
    dNotes = addDetailRow(body, QStringLiteral("Notes"), true);
    lay->addWidget(condition);
    lay->addStretch();
}

// The list is not reloaded, so the search, the page and the rows are as the user left them. An
// edit made from the detail page has already refreshed them.
void DeviceWidget::showListPage()
{
    stack->setCurrentIndex(0);
}

// Reads the device afresh, fills the labels and then turns the stack to the detail page, so the
// page is shown with its new content in place.
void DeviceWidget::showDetailPage(const QString& deviceId)
{
    currentDetailId = deviceId;
    const QVariantMap d = DatabaseManager::instance().getDevice(deviceId);
    // An id that finds no device leaves the stack where it is: a double click on a row whose
    // device is gone stays on the list.
    if (d.isEmpty())
        return;
    dDeviceId->setText(QStringLiteral("ID: ") + deviceText(d, "device_id"));
    dBrand->setText(deviceText(d, "brand"));
    dModel->setText(deviceText(d, "model"));
    dCategory->setText(deviceText(d, "category"));
    dSerial->setText(deviceText(d, "serial_number"));
    QString customer = deviceText(d, "customer_name");
    const QString phone = deviceText(d, "customer_phone");
    // The phone is added behind a name only. Without a name the customer's id stands alone, since
    // a phone after an empty name would make the text look filled.
    if (!customer.isEmpty() && !phone.isEmpty())
        customer += QStringLiteral("  (") + phone + QLatin1Char(')');
    dCustomer->setText(customer.isEmpty() ? deviceText(d, "customer_id") : customer);
    if (auto* icon = detailPage->findChild<QLabel*>(QStringLiteral("deviceIcon")))
        icon->setText(deviceIconFor(deviceText(d, "category")));
    dImei->setText(deviceOrDash(deviceText(d, "imei")));
    dAccessories->setText(deviceOrDash(DeviceAccessories::asKeys(deviceText(d, "accessories"))));
    dCondition->setText(deviceOrDash(deviceText(d, "physical_condition")));
    dNotes->setText(deviceOrDash(deviceText(d, "notes")));
    // The code is only ever read in clear on the user's request; a new device starts masked.
    const bool hasCode = d.value(QStringLiteral("has_password_pattern")).toBool();
    {
        // Without the blocker, releasing a pressed button would run revealUnlockCode() in the
        // middle of filling the page. The inner block ends the blocking at once, so the user's
        // next click is heard.
        const QSignalBlocker quiet(btnRevealCode);
        btnRevealCode->setChecked(false);
    }
    btnRevealCode->setText(QStringLiteral("👁 Show"));
    // With no code stored there is nothing to reveal, so the button goes and a dash is shown. The
    // dots are a fixed six and do not tell how long the code is.
    btnRevealCode->setVisible(hasCode);
    dPassword->setText(hasCode ? QStringLiteral("••••••") : QStringLiteral("—"));
    dCreated->setText(deviceText(d, "created_at").left(16));
    stack->setCurrentIndex(1);
}

// Runs after the button has changed, so a checked button means the code is to be shown. The code
// is fetched at each reveal and put in the label without being kept in a member; hiding it writes
// the dots over it.
void DeviceWidget::revealUnlockCode()
{
    if (!btnRevealCode->isChecked()) {
        btnRevealCode->setText(QStringLiteral("👁 Show"));
        dPassword->setText(QStringLiteral("••••••"));
        return;
    }
    QString err;
    const QString code = DatabaseManager::instance().deviceUnlockCode(currentDetailId, &err);
    // Failure is told by the error text and not by an empty code. The button is released with its
    // signals blocked, the label keeps its dots, and the next click tries again.
    if (!err.isEmpty()) {
        const QSignalBlocker quiet(btnRevealCode);
        btnRevealCode->setChecked(false);
        Dialogs::warning(this, QStringLiteral("Device"), err);
        return;
    }
    btnRevealCode->setText(QStringLiteral("Hide"));
    dPassword->setText(code);
}

// ---- Dialog and deletion -------------------------------------------------------------------

QString DeviceWidget::accessoriesFromChecks(const QList<QCheckBox*>& boxes, const QString& other)
{
    // Checked boxes come first, in box order, then the typed parts. With Charger and Mouse checked
    // and "mouse, , Sleeve" typed, the result is "Charger, Mouse, Sleeve": the second mouse is
    // dropped whatever its case, and so is the blank part.
    QStringList parts;
    for (const QCheckBox* box : boxes) {
        if (box && box->isChecked())
            parts << accessoryKey(box);
    }
    for (const QString& part : other.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString kept = part.trimmed();
        if (!kept.isEmpty() && !parts.contains(kept, Qt::CaseInsensitive))
            parts << kept;
    }
    return parts.join(QStringLiteral(", "));
}

// The way back from accessoriesFromChecks(): sets the boxes from a stored text and returns what
// belongs in the free-text field. "Charger, Stylus pen" checks Charger and returns "Stylus pen".
// The text must have gone through asKeys() first, because the boxes are matched by their English
// keys.
QString DeviceWidget::setAccessoriesChecks(const QString& text, const QList<QCheckBox*>& boxes)
{
    const QString lower = text.toLower();
    for (QCheckBox* box : boxes) {
        if (box)
            box->setChecked(lower.contains(accessoryKey(box).toLower()));
    }
    QStringList others;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString kept = part.trimmed();
        if (!kept.isEmpty() && !accessoryNames().contains(kept, Qt::CaseInsensitive))
            others << kept;
    }
    return others.join(QStringLiteral(", "));
}

// Adds a device when the id is empty and edits that device otherwise. It returns true once the
// record is written and the list refreshed; a refused permission, an unknown id, a cancelled
// dialog or a failed write gives false. The detail page relies on this to decide whether to read
// the device again.
bool DeviceWidget::showDeviceDialog(const QString& deviceId)
{
    const bool editing = !deviceId.isEmpty();
    // Asked here and not just at the buttons, so the toolbar, the row menu and the detail page all
    // pass the same check before a device is read.
    if (!requireModuleAction(this, repairModule(), editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return false;
    DatabaseManager& db = DatabaseManager::instance();
    QVariantMap d;
    QString storedCode;
    if (editing) {
        d = db.getDevice(deviceId);
        if (d.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Device not found."));
            return false;
        }
        // Kept beside the field so that the save can tell a changed code from an untouched one.
        // Without a stored code it stays empty, just as the field does.
        if (d.value(QStringLiteral("has_password_pattern")).toBool())
            storedCode = db.deviceUnlockCode(deviceId);
    }

    // The dialog lives on the stack until this method returns, and its fields live as long. They
    // can therefore still be read after it has closed, and the lambdas below may capture locals by
    // reference.
    QDialog dialog(this);
    dialog.setWindowTitle(editing ? QStringLiteral("Edit Device — %1").arg(deviceId) : QStringLiteral("New Device"));
    dialog.setMinimumSize(520, 500);
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(10);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent, because setWidget() below gives it to the scroll area.
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setSpacing(10);
    form->setContentsMargins(4, 4, 4, 4);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* idEdit = new QLineEdit(editing ? deviceId : LanguageManager::currentText(QStringLiteral("(Auto generated)")), content);
    idEdit->setReadOnly(true);
    auto* customer = new QComboBox(content);
    customer->setObjectName(QStringLiteral("deviceCustomer"));
    // As wide as the form leaves it, never as its longest customer's name: that made the
    // form wider than the dialog.
    customer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    customer->setMinimumContentsLength(24);
    customer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box searches as the user types and holds a page of customers, never all of them.
    auto* picker = new CustomerPicker(
        customer, QStringLiteral("— Select customer —"),
        [](const QVariantMap& c) {
            return QStringLiteral("%1  (%2)").arg(c.value(QStringLiteral("name")).toString(),
                                                 c.value(QStringLiteral("phone")).toString());
        },
        CustomerPicker::UnknownText::WalkIn);
    picker->reload();
    auto* category = new QComboBox(content);
    category->setObjectName(QStringLiteral("deviceCategory"));
    category->addItems(deviceCategories());
    auto* brand = new QLineEdit(content);
    brand->setObjectName(QStringLiteral("deviceBrand"));
    brand->setPlaceholderText(QStringLiteral("Dell / HP / Lenovo / Samsung / Apple..."));
    auto* model = new QLineEdit(content);
    model->setObjectName(QStringLiteral("deviceModel"));
    model->setPlaceholderText(QStringLiteral("Latitude 7490 / Galaxy A54..."));
    auto* serial = new QLineEdit(content);
    serial->setObjectName(QStringLiteral("deviceSerial"));
    serial->setPlaceholderText(QStringLiteral("Serial Number (Optional)"));
    auto* imei = new QLineEdit(content);
    imei->setObjectName(QStringLiteral("deviceImei"));
    imei->setPlaceholderText(QStringLiteral("Mobile only — IMEI"));
    auto* password = new QLineEdit(content);
    password->setObjectName(QStringLiteral("devicePassword"));
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("Password / Pattern (optional)"));
    revealToggle(password);
    auto* accessoriesRow = new QWidget(content);
    // Three to a row: six in one row made the form wider than the dialog in Bangla.
    auto* accLay = new QGridLayout(accessoriesRow);
    accLay->setContentsMargins(0, 0, 0, 0);
    accLay->setHorizontalSpacing(12);
    accLay->setVerticalSpacing(6);
    constexpr int kAccessoriesPerRow = 3;
    QList<QCheckBox*> boxes;
    for (const QString& name : accessoryNames()) {
        auto* box = new QCheckBox(name, accessoriesRow);
        box->setObjectName(QStringLiteral("accessory") + name);
        // What is stored is this word, whatever language the box is shown in.
        box->setProperty("accessoryKey", name);
        // The number of boxes made so far gives the place: Charger is 0 and goes to row 0, column
        // 0; Battery is 3, so 3 / 3 = 1 and 3 % 3 = 0 put it first in row 1. The box must join the
        // list after this line, or the places shift by one.
        accLay->addWidget(box, int(boxes.size()) / kAccessoriesPerRow, int(boxes.size()) % kAccessoriesPerRow);
        boxes << box;
    }
    // Column 3 holds no box. It takes up the spare width, which keeps the three real columns
    // together at the left.
    accLay->setColumnStretch(kAccessoriesPerRow, 1);
    auto* otherAccessories = new QLineEdit(content);
    otherAccessories->setObjectName(QStringLiteral("deviceOtherAccessories"));
    otherAccessories->setPlaceholderText(QStringLiteral("Other accessories (optional)"));
    auto* condition = new QPlainTextEdit(content);
    condition->setObjectName(QStringLiteral("deviceCondition"));
    condition->setPlaceholderText(QStringLiteral("Scratch, broken, missing parts..."));
    condition->setFixedHeight(64);
    auto* notes = new QPlainTextEdit(content);
    notes->setObjectName(QStringLiteral("deviceNotes"));
    notes->setPlaceholderText(QStringLiteral("Additional notes (optional)"));
    notes->setFixedHeight(56);

    form->addRow(QStringLiteral("Device ID"), idEdit);
    form->addRow(QStringLiteral("Customer *"), customer);
    form->addRow(QStringLiteral("Category *"), category);
    form->addRow(QStringLiteral("Brand *"), brand);
    form->addRow(QStringLiteral("Model *"), model);
    form->addRow(QStringLiteral("Serial"), serial);
    form->addRow(QStringLiteral("IMEI"), imei);
    form->addRow(QStringLiteral("Password"), password);
    form->addRow(QStringLiteral("Accessories"), accessoriesRow);
    form->addRow(QString(), otherAccessories);
    form->addRow(QStringLiteral("Condition"), condition);
    form->addRow(QStringLiteral("Notes"), notes);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    outer->addWidget(buttons);

    // The IMEI is asked for phones; a number already entered or stored for another
    // category stays, so changing the category never throws it away.
    const auto updateImei = [imei, category] {
        // Compares the key, so it also works when the box shows another language. A laptop with a
        // stored number keeps the field open; once that number is deleted the field closes, unless
        // the category is Mobile. That is why both the category and the field's own text call
        // this.
        imei->setEnabled(ComboKeys::key(category) == QLatin1String("Mobile") || !imei->text().trimmed().isEmpty());
    };
    connect(category, &QComboBox::currentTextChanged, &dialog, updateImei);
    connect(imei, &QLineEdit::textChanged, &dialog, updateImei);

    if (editing) {
        brand->setText(deviceText(d, "brand"));
        model->setText(deviceText(d, "model"));
        serial->setText(deviceText(d, "serial_number"));
        imei->setText(deviceText(d, "imei"));
        password->setText(storedCode);
        condition->setPlainText(deviceText(d, "physical_condition"));
        notes->setPlainText(deviceText(d, "notes"));
        const QString stored = deviceText(d, "category");
        int at = ComboKeys::indexOf(category, stored);
        // A category another device or an older version wrote is offered as it is, so the
        // save keeps it.
        if (at < 0 && !stored.isEmpty()) {
            category->addItem(stored);
            at = category->count() - 1;
        }
        // With the six listed categories, a stored "Tablet" is added at index 6 and selected. An
        // empty category is not added; its -1 becomes 0, the first entry.
        category->setCurrentIndex(qMax(0, at));
        const int entry = picker->entryOf(deviceText(d, "customer_id"));
        customer->setCurrentIndex(entry > 0 ? entry : 0);
        // Translated words are turned into keys before the boxes are matched. What has no box,
        // such as "SIM Tray", lands in the text field and is joined in again on saving.
        otherAccessories->setText(setAccessoriesChecks(DeviceAccessories::asKeys(deviceText(d, "accessories")), boxes));
    }
    // Needed once by hand: a new device changes neither the category nor the number, so no signal
    // has set the field's first state. It starts closed for the first category, Laptop.
    updateImei();
    ListPageKit::compactFields(&dialog);
    // Added to the sheet the field has after compactFields(), not put in its place, so the grey
    // look comes on top of the compact one.
    idEdit->setStyleSheet(idEdit->styleSheet() + QStringLiteral(" QLineEdit { background:#f1f5f9; color:#64748b; }"));

    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The dialog closes as accepted only from the end of this lambda. The checks follow the form's
    // order, and the first one that fails warns, moves the focus to its field and leaves the
    // dialog open with what was typed.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (customer->currentData().toString().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Please select a customer."));
            customer->setFocus();
            return;
        }
        if (brand->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Brand is required."));
            brand->setFocus();
            return;
        }
        if (model->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Model is required."));
            model->setFocus();
            return;
        }
        dialog.accept();
    });
    customer->setFocus();
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;

    // Built from the fields after the dialog has closed. The category is saved as its key and the
    // accessories as one joined text, while the typed values lose the spaces around them.
    QVariantMap record{{QStringLiteral("customer_id"), customer->currentData().toString()},
                       {QStringLiteral("category"), ComboKeys::key(category)},
                       {QStringLiteral("brand"), brand->text().trimmed()},
                       {QStringLiteral("model"), model->text().trimmed()},
                       {QStringLiteral("serial_number"), serial->text().trimmed()},
                       {QStringLiteral("imei"), imei->text().trimmed()},
                       {QStringLiteral("accessories"), accessoriesFromChecks(boxes, otherAccessories->text())},
                       {QStringLiteral("physical_condition"), condition->toPlainText().trimmed()},
                       {QStringLiteral("notes"), notes->toPlainText().trimmed()}};
    // An unchanged code is not written again, so a code this computer could not read back
    // is never replaced by an empty one.
    const QString code = password->text().trimmed();
    // A new device gets the entry in any case, even when empty. On an edit an untouched field
    // leaves the entry out, while clearing a code that was shown there puts in an empty one, which
    // is how a code is removed.
    if (!editing || code != storedCode)
        record.insert(QStringLiteral("password_pattern"), code);

    if (editing) {
        if (!db.updateDevice(deviceId, record)) {
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Update failed."));
            return false;
        }
        Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Device updated."));
        // An edit can bring a device into the current search or take it out, so the total is
        // counted again along with the rows.
        refreshList();
        return true;
    }
    // The database gives the new device its id, which is why the form shows that field read-only.
    // An empty id means that nothing was added.
    const QString newId = db.addDevice(record);
    if (newId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to add device."));
        return false;
    }
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("New device added.\nDevice ID: %1").arg(newId));
    refreshList();
    return true;
}

// Asks for the permission first and for confirmation second, with No as the preselected answer, so
// pressing Enter without reading deletes nothing. label is just for the question; the id alone
// decides what is deleted.
void DeviceWidget::deleteDevice(const QString& id, const QString& label)
{
    if (!requireModuleAction(this, repairModule(), QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Confirm"),
                          QStringLiteral("Delete '%1' (%2)?\nThis cannot be undone.").arg(label, id),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.deleteDevice(id)) {
        // Read straight after the failed call, before another database call can put a different
        // error in its place. Without a reason the message stands alone.
        const QString reason = db.lastError();
        Dialogs::warning(this, QStringLiteral("Error"),
                         reason.isEmpty() ? QStringLiteral("Delete failed.") : QStringLiteral("Delete failed.\n") + reason);
        return;
    }
    // Refreshed before the message opens, so the list behind it no longer shows the deleted
    // device.
    refreshList();
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Device deleted."));
}
