#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "variant/collectionreads.h"

#include <functional>
#include <memory>

class BackgroundRead;

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTabBar;

// One product card of the Collections page; a left press calls onClick.
class CollectionCard : public QFrame
{
    Q_OBJECT

public:
    explicit CollectionCard(QWidget* parent = nullptr);
    ~CollectionCard() override;

    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
};

// A read-only browser of the catalogue grouped by each product's collection: five headline
// figures, a tab per collection with its count and a grid of product cards with their
// stock by colour and size. The cards of the current tab, search and sort are read a batch
// at a time as the grid needs them, so neither a reload nor a keystroke reads the whole
// catalogue. The figures are kept by the data side and brought up to date with the products
// that change; a reload that finds them as shown leaves the page as it is. Where there are
// none to bring up to date (the first read on a file) the pass over the whole catalogue runs
// on a connection of its own, the figures saying so until it ends.
class CollectionPage : public QWidget
{
    Q_OBJECT

public:
    using Entry = Variant::Collections::Entry;

    explicit CollectionPage(QWidget* parent = nullptr);
    ~CollectionPage() override;

    void reload();
    // The figures are being read by the pass over the whole catalogue (the first read on a
    // file): the page shows "Reading the collections' figures…" until it ends.
    bool readingFigures() const;

    // Called with a product id when a card is clicked.
    std::function<void(int)> onOpenItem;

    // What the page shows, for the products page's tests.
    QTabBar* tabBar() const { return m_tabs; }
    QLineEdit* searchField() const { return m_search; }
    QComboBox* sortBox() const { return m_sort; }
    QList<CollectionCard*> cards() const;
    int columns() const { return m_cols; }

    static QColor swatch(const QString& name);
    static QString stockCss(double qty, double minStock);
    static QString num(double v);
    static QString noCollectionKey();

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // The grid's width is the scroll area's viewport, which the page's layout sizes after
    // the page's own resize: its resizes count too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startWholePass();
    void showFigures(const Variant::Collections::Overview& o);
    // Shows the cards of the current tab, search and sort from the first: the cards are
    // placed a batch at a time as the grid scrolls, and a card once built is kept while its
    // product reads the same, so a keystroke or a reload after a change builds only the
    // cards it shows for the first time and those of products that changed.
    void rebuildCards();
    void placeMoreCards(int upto);
    void fillViewport();
    CollectionCard* cardFor(const Entry& e);
    // Drops the built cards that are not in the grid.
    void keepPlacedCardsOnly();
    CollectionCard* buildCard(const Entry& e);
    QLabel* makeStat(QHBoxLayout* lay, const QString& caption);
    QString currentCollection() const;
    int columnsForWidth() const;

    QLabel* m_statCollections = nullptr;
    QLabel* m_statProducts = nullptr;
    QLabel* m_statVariants = nullptr;
    QLabel* m_statStock = nullptr;
    QLabel* m_statValue = nullptr;
    QLabel* m_empty = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_sort = nullptr;
    QTabBar* m_tabs = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_host = nullptr;
    QGridLayout* m_grid = nullptr;
    // The cards read so far for the current tab, search and sort, in their order; the first
    // m_placed of them are in the grid.
    Variant::Collections::Filter m_filter;
    QList<Entry> m_entries;
    bool m_readAll = false;
    int m_placed = 0;
    QHash<int, CollectionCard*> m_cards;
    // The entry each built card shows.
    QHash<int, Entry> m_cardEntries;
    int m_stretchRow = -1;
    // Cleared cards wait for the page's show (see rebuildCards).
    bool m_placeOnShow = false;
    QStringList m_tabKeys;
    // The kept figures' name (Overview::keptAs) as the page shows them.
    QString m_shownAs;
    int m_cols = 0;
    QLabel* m_loading = nullptr;
    bool m_passing = false;
    // Declared last: it goes first, stopping a pass under way while the page is whole.
    std::unique_ptr<BackgroundRead> m_firstPass;
};
