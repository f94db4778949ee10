/*
 * Builds the styled parts of the settings pages (fields, cards, headers, notes, tiles and buttons)
 * and the small glyph pictures they carry. A glyph can be drawn ahead: prepareSigns paints it on a
 * pool thread into a map guarded by a mutex, and signPicture later takes it from there, turns it
 * into a pixmap and keeps it in QPixmapCache. If nothing is waiting, signPicture draws the glyph
 * itself. Both sides have to build the same key, or a prepared picture is never found.
 */
#include "pages/settings/settingslayoutkit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace SettingsKit {

namespace {

// The factor is a percentage: above 100 lightens, so 185 raises the brightness 1.85 times. The
// result is a "#rrggbb" name that fits into a style sheet.
QString lighterName(const QString& color, int factor)
{
    return QColor(color).lighter(factor).name();
}

// The brightness is divided by the factor: #737373 at 115 becomes #646464.
QString darkerName(const QString& color, int factor)
{
    return QColor(color).darker(factor).name();
}

const char* const kCompactFieldStyle =
    "min-height:30px; padding:3px 10px; border:1px solid #d5dbe3; border-radius:6px; font-size:12.5px; "
    "background:#f9fafb; color:#111827;";

QString compactFieldSheet(const char* type)
{
    return QStringLiteral("%1 { %2 } %1:focus { border:1.5px solid #4f46e5; background:#ffffff; }")
        .arg(QLatin1String(type), QLatin1String(kCompactFieldStyle));
}

} // namespace

// Gives the line edits and combo boxes at any depth below root one compact look, replacing the
// style sheet each had. A null root is ignored.
void compactFields(QWidget* root)
{
    if (!root)
        return;
    const QList<QLineEdit*> edits = root->findChildren<QLineEdit*>();
    for (QLineEdit* edit : edits) {
        QWidget* owner = edit->parentWidget();
        // The editor inside a spin box or an editable combo box is a QLineEdit too; styling it
        // would draw a second frame within the outer one.
        if (qobject_cast<QAbstractSpinBox*>(owner) || qobject_cast<QComboBox*>(owner))
            continue;
        edit->setMinimumHeight(32);
        edit->setStyleSheet(compactFieldSheet("QLineEdit"));
    }
    const QList<QComboBox*> combos = root->findChildren<QComboBox*>();
    for (QComboBox* combo : combos) {
        combo->setMinimumHeight(32);
        combo->setStyleSheet(compactFieldSheet("QComboBox"));
    }
}

namespace {

// Names a picture by what it is drawn from, including the screen's pixel ratio, so a picture made
// for ratio 1 is not reused at ratio 2.
QString signKey(const QString& glyph, const QString& family, int pixelSize, int roomAfter, qreal ratio)
{
    return QStringLiteral("settings:sign:%1:%2:%3:%4:%5").arg(glyph, family).arg(pixelSize).arg(roomAfter).arg(ratio);
}

// Safe on any thread: a picture of its own, painted by the thread's own font engines.
QImage drawSign(const QString& glyph, const QFont& base, int pixelSize, int roomAfter, qreal ratio)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    const QFontMetrics fm(font);
    // At least one pixel each way, so an empty glyph still yields a real image; signPicture takes
    // a null image to mean "not drawn yet".
    const QSize glyphSize(std::max(1, fm.horizontalAdvance(glyph)), std::max(1, fm.height()));
    // The room is empty space to the right of the glyph, and a negative value counts as none. A
    // 20x24 glyph with room 6 at ratio 2 gives 26x24 logical units, an image of 52x48 pixels.
    const QSize size(glyphSize.width() + std::max(0, roomAfter), glyphSize.height());
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so the painter works in logical units and the text fills the
    // enlarged image.
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined pixels, so it is cleared before the glyph is painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setFont(font);
    p.drawText(QRect(QPoint(0, 0), glyphSize), Qt::AlignCenter, glyph);
    p.end();
    return image;
}

// Signs drawn ahead on a worker, waiting to be taken by the interface thread.
struct PreparedSigns
{
    // Guards both the map and the counter, which the worker and the interface thread reach through
    // preparedSigns().
    QMutex mutex;
    QHash<QString, QImage> images;
    int drawnOnInterfaceThread = 0;
};

PreparedSigns& preparedSigns()
{
    static PreparedSigns prepared;
    return prepared;
}

} // namespace

// Call on the interface thread, since it reads QPixmapCache. Only signs missing from that cache
// are queued; one that is already waiting in the map is drawn again and replaces the earlier
// image.
void prepareSigns(const QList<Sign>& signs)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QList<Sign> wanted;
    QPixmap kept;
    for (const Sign& sign : signs) {
        if (!QPixmapCache::find(signKey(sign.glyph, sign.font.family(), sign.pixelSize, sign.roomAfter, ratio), &kept))
            wanted << sign;
    }
    if (wanted.isEmpty())
        return;
    // The list and the ratio are copied into the task, which may run after this function has
    // returned. The worker makes a QImage because a QPixmap belongs to the interface thread.
    QThreadPool::globalInstance()->start([wanted, ratio] {
        for (const Sign& sign : wanted) {
            const QString key = signKey(sign.glyph, sign.font.family(), sign.pixelSize, sign.roomAfter, ratio);
            QImage image = drawSign(sign.glyph, sign.font, sign.pixelSize, sign.roomAfter, ratio);
            PreparedSigns& prepared = preparedSigns();
            // Locked after the drawing is done, so the interface thread waits for the insertion at
            // most, not for the painting.
            const QMutexLocker lock(&prepared.mutex);
            prepared.images.insert(key, std::move(image));
        }
    });
}

int signsDrawnOnInterfaceThread()
{
    PreparedSigns& prepared = preparedSigns();
    const QMutexLocker lock(&prepared.mutex);
    return prepared.drawnOnInterfaceThread;
}

// Looks in the pixmap cache first, then among the prepared images, and draws only when both fail.
// A picture the cache has dropped since is drawn again here, because take() removed its prepared
// image.
QPixmap signPicture(const QString& glyph, const QFont& base, int pixelSize, int roomAfter)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const QString key = signKey(glyph, base.family(), pixelSize, roomAfter, ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image;
    {
        PreparedSigns& prepared = preparedSigns();
        const QMutexLocker lock(&prepared.mutex);
        // take() removes the entry and returns a null image when there is none; that case is
        // counted as drawn on this thread. The block ends the lock before the slow drawing below.
        image = prepared.images.take(key);
        if (image.isNull())
            ++prepared.drawnOnInterfaceThread;
    }
    // Not drawn ahead (or not yet): drawn here, as before.
    if (image.isNull())
        image = drawSign(glyph, base, pixelSize, roomAfter, ratio);
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Both texts are escaped because the result is HTML: "A & B" has to arrive as "A &amp; B". It
// suits a label that shows rich text, such as the one infoTile sets up.
QString keyValueText(const QString& key, const QString& value)
{
    return QStringLiteral("<span style='font-size:11px; color:#64748b;'>%1</span><br>"
                          "<span style='font-size:13px; font-weight:600; color:#0f172a;'>%2</span>")
        .arg(key.toHtmlEscaped(), value.toHtmlEscaped());
}

// The layout has no parent yet; the caption and the field get theirs once the caller adds it to a
// widget's layout.
QVBoxLayout* fieldBlock(const QString& label, QWidget* w)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(3);
    block->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label);
    caption->setTextFormat(Qt::PlainText);
    caption->setStyleSheet(QStringLiteral("font-size:11.5px; font-weight:600; color:#475569; background:transparent;"));
    block->addWidget(caption);
    block->addWidget(w);
    return block;
}

// rootOut must point to a variable, unlike contentOut in makeSection, which may be null. The page
// has no parent, so the caller has to place or delete it.
QWidget* makePanel(QVBoxLayout** rootOut, int spacing)
{
    auto* page = new QWidget;
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(2, 2, 14, 14);
    root->setSpacing(spacing);
    *rootOut = root;
    return page;
}

QFrame* makeCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    // The style sheet selects this name, which keeps the border and background off the frames
    // placed inside the card.
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setMaximumWidth(1000);
    card->setStyleSheet(QStringLiteral(
        "QFrame#settingsCard { background:#ffffff; border-radius:12px; border:1px solid #e5e9f0; }"));
    return card;
}

QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color, const QString& subtitle,
                       QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    auto* badge = new QLabel(row);
    badge->setPixmap(signPicture(icon, badge->font(), kCardSignSize));
    badge->setFixedSize(32, 32);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background:%1; border-radius:9px; font-size:15px;")
                             .arg(lighterName(color, 185)));
    lay->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* title = new QLabel(text, row);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size:14.5px; font-weight:bold; color:%1; background:transparent;")
                             .arg(darkerName(color, 115)));
    texts->addWidget(title);
    // Without a subtitle no label is added, so the title is not pushed up by an empty line.
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        sub->setTextFormat(Qt::PlainText);
        sub->setStyleSheet(QStringLiteral("font-size:11.5px; color:#64748b; background:transparent;"));
        texts->addWidget(sub);
    }
    lay->addLayout(texts, 1);
    return row;
}

QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color, QWidget* parent)
{
    QFrame* card = makeCard(parent);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(20, 16, 20, 18);
    lay->setSpacing(12);
    lay->addWidget(sectionHeader(icon, title, color, subtitle, card));
    auto* divider = new QFrame(card);
    divider->setFixedHeight(2);
    divider->setStyleSheet(QStringLiteral("background:%1; border:none; border-radius:1px;")
                               .arg(lighterName(color, 185)));
    lay->addWidget(divider);
    // The caller gets the card's own layout, which already holds the header and the divider, so
    // whatever it adds lands below them.
    if (contentOut)
        *contentOut = lay;
    return card;
}

QLabel* noteLabel(const QString& text)
{
    auto* note = new QLabel(text);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral(
        "background:#f1f5f9; border-radius:8px; padding:8px 12px; color:#475569; font-size:12px;"));
    return note;
}

// Adding the label to the layout makes it a child of the tile. A null label gives an empty tile.
// The label is switched to rich text, so values in it have to be escaped beforehand, as
// keyValueText does.
QFrame* infoTile(QLabel* l)
{
    auto* tile = new QFrame;
    tile->setObjectName(QStringLiteral("infoTile"));
    tile->setStyleSheet(QStringLiteral(
        "QFrame#infoTile { background:#f8fafc; border:1px solid #e9eef5; border-radius:8px; }"));
    auto* lay = new QVBoxLayout(tile);
    lay->setContentsMargins(12, 8, 12, 8);
    if (l) {
        l->setTextFormat(Qt::RichText);
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("background:transparent; border:none;"));
        lay->addWidget(l);
    }
    return tile;
}

QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth, int padX)
{
    auto* btn = new QPushButton(text);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFixedHeight(32);
    btn->setMinimumWidth(minWidth);
    // Fixed in both directions, so a layout with room to spare does not stretch the button beyond
    // the width its text and padding need.
    btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Completed first and then inserted as %1 of the sheets below: a padX of 14 becomes "padding:0
    // 14px".
    const QString base = QStringLiteral("font-size:12.5px; font-weight:bold; border-radius:7px; padding:0 %1px;")
                             .arg(padX);
    QString sheet;
    if (outline) {
        // An outlined button is a pale tint with coloured text and fills with the full colour
        // under the mouse; the solid one below starts full and darkens.
        sheet = QStringLiteral("QPushButton { %1 background:%2; color:%3; border:1px solid %3; } "
                               "QPushButton:hover { background:%3; color:#ffffff; } "
                               "QPushButton:disabled { background:#f1f5f9; color:#94a3b8; border:1px solid #cbd5e1; }")
                    .arg(base, lighterName(color, 192), color);
    } else {
        sheet = QStringLiteral("QPushButton { %1 background:%2; color:#ffffff; border:1px solid %2; } "
                               "QPushButton:hover { background:%3; border:1px solid %3; } "
                               "QPushButton:disabled { background:#cbd5e1; border:1px solid #cbd5e1; color:#f8fafc; }")
                    .arg(base, color, darkerName(color, 115));
    }
    btn->setStyleSheet(sheet);
    return btn;
}

} // namespace SettingsKit
