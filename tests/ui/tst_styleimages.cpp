// Images that style sheets point at are drawn into a folder of the process's own: nothing
// is read from or written to a fixed name in the shared temporary folder.

#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/brandlogo.h"
#include "ui/styleimages.h"
#include "ui/uistyle.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtTest>

#include <memory>

namespace {

// Sorted, so that two listings can be compared whatever order the file system gives. Hidden and
// system entries are included, which also brings in dangling links; folders are not, so a new
// subfolder in the shared folder does not count as a change.
QStringList filesIn(const QDir& dir)
{
    QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Same size as the chevron but opaque red to the corners, so the alpha of pixel (0, 0) tells them
// apart: 255 here, 0 in the drawn chevron.
QByteArray redPng()
{
    QImage red(24, 24, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestStyleImages : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    // Destroys the old environment before the next test begins. Without it, the assignment in
    // init() would build the new environment while the old one still existed.
    void cleanup() { m_env.reset(); }

    void chevronIsDrawnPrivately();
    void plantedFilesAreNotUsed();
    void redrawnWhenTheFolderHasGone();
    void unsafeNamesGetNothing_data();
    void unsafeNamesGetNothing();
    void logoIsDrawn();
    void tickedBoxesDrawTheirTick_data();
    void tickedBoxesDrawTheirTick();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestStyleImages::chevronIsDrawnPrivately()
{
    const QDir shared = QDir::temp();
    // Taken before the first request for the image, so a file the drawing leaves in the shared
    // folder shows up as a difference.
    const QStringList before = filesIn(shared);
    const QString path = StyleImages::chevronDownPath();
    QVERIFY(!path.isEmpty());
    // A second request gives the same path, not a new file for each call.
    QCOMPARE(StyleImages::chevronDownPath(), path);

    // In a folder of its own below the temporary folder, readable by this user only; no
    // file in the shared folder itself.
    const QFileInfo file(path);
    QVERIFY(file.isFile());
    const QFileInfo folder(file.absolutePath());
    // The parent of the image's folder must be the temporary folder. Both sides are canonical
    // because the temporary folder may itself be reached through a link.
    QCOMPARE(QDir(folder.absolutePath()).canonicalPath(), shared.canonicalPath());
    // The mask keeps the six group and other bits, and none of them may be set. The owner's bits
    // are not compared.
    QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                     | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QCOMPARE(filesIn(shared), before);

    // The drawn chevron: grey stroke through the middle, transparent corners.
    const QImage image(path);
    QCOMPARE(image.size(), QSize(24, 24));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // A point on the stroke. The tolerance accepts red from 84 to 130 around 107 and blue from 105
    // to 151 around 128, which leaves room for smoothed edges.
    const QColor middle = image.pixelColor(12, 14);
    QVERIFY(middle.alpha() > 128);
    QVERIFY(qAbs(middle.red() - 0x6b) < 24 && qAbs(middle.blue() - 0x80) < 24);
}

// Files left in the shared temporary folder under the old fixed name, or a link there to
// somebody else's file, are neither read nor written.
void TestStyleImages::plantedFilesAreNotUsed()
{
    const QDir shared = QDir::temp();
    const QString planted = shared.filePath(QStringLiteral("orvane_chevron.png"));
    QFile plant(planted);
    QVERIFY(plant.open(QIODevice::WriteOnly));
    plant.write(redPng());
    plant.close();
    const QString victim = m_env->path(QStringLiteral("home/victim.txt"));
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("keep me");
    victimFile.close();
    // Anything written through this link would land in victim.txt, and the content check at the
    // end would show it.
    QVERIFY(QFile::link(victim, shared.filePath(QStringLiteral("chevron-down-24x24.png"))));
    // Noted before the image is requested, so that rewriting the file with the same bytes can also
    // be noticed.
    const QDateTime plantedTime = QFileInfo(planted).lastModified();

    const QString path = StyleImages::chevronDownPath();
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).canonicalFilePath() != QFileInfo(planted).canonicalFilePath());
    // Canonical paths resolve links, so a returned path that merely led to the victim file would
    // be caught as well.
    QVERIFY(QFileInfo(path).canonicalFilePath() != QFileInfo(victim).canonicalFilePath());
    const QImage image(path);
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // not the planted red square
    QVERIFY(plant.open(QIODevice::ReadOnly));
    QCOMPARE(plant.readAll(), redPng());
    QCOMPARE(QFileInfo(planted).lastModified(), plantedTime);
    QVERIFY(victimFile.open(QIODevice::ReadOnly));
    QCOMPARE(victimFile.readAll(), QByteArray("keep me"));
}

void TestStyleImages::redrawnWhenTheFolderHasGone()
{
    // Two losses are tried in turn: first the file alone, then the whole folder. A remembered path
    // is therefore not enough; the file has to be there when the path is handed out.
    const QString first = StyleImages::chevronDownPath();
    QVERIFY(QFile::remove(first));
    const QString again = StyleImages::chevronDownPath();
    QVERIFY(QFileInfo(again).isFile());
    QVERIFY(QDir(QFileInfo(again).absolutePath()).removeRecursively());
    const QString fresh = StyleImages::chevronDownPath();
    QVERIFY(QFileInfo(fresh).isFile());
    QCOMPARE(QImage(fresh).size(), QSize(24, 24));
}

// The first four rows have a good size and a refused name: a path separator, nothing at all or a
// blank. The last has a plain name but no width.
void TestStyleImages::unsafeNamesGetNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("parent folder") << "../escape" << QSize(8, 8);
    QTest::newRow("sub-folder") << "a/b" << QSize(8, 8);
    QTest::newRow("empty") << "" << QSize(8, 8);
    QTest::newRow("blank") << "a b" << QSize(8, 8);
    QTest::newRow("no pixels") << "dot" << QSize(0, 8);
}

void TestStyleImages::unsafeNamesGetNothing()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    bool painted = false;
    // Refusal must come before any drawing, so the painter callback only records that it was
    // called.
    const QString path = StyleImages::imagePath(name, size, [&painted](QPainter&) { painted = true; });
    QCOMPARE(path, QString());
    QVERIFY(!painted);
    // The place a file would reach if the name were joined to the temporary folder unchecked, with
    // the size appended.
    QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QStringLiteral("../escape-8x8.png"))));
}

void TestStyleImages::logoIsDrawn()
{
    // The size is given in logical units: 272 by 90 at a ratio of 2 makes 544 by 180 real pixels.
    const QPixmap logo = BrandLogo::pixmap(QSize(272, 90), 2.0);
    QCOMPARE(logo.size(), QSize(544, 180));
    QCOMPARE(logo.devicePixelRatio(), 2.0);
    const QImage image = logo.toImage();
    int navy = 0, indigo = 0, clear = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Pixels are sorted into fully transparent, opaque navy and opaque indigo.
            // Half-transparent edge pixels fall in none of the three, so smoothing does not
            // disturb the counts.
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                ++clear;
            else if (c.alpha() == 255 && c.red() < 30 && c.green() < 60 && c.blue() > 80 && c.blue() < 130)
                ++navy; // the word
            else if (c.alpha() == 255 && c.blue() > 200 && c.red() > 60 && c.red() < 140 && c.green() < 90)
                ++indigo; // the tile
        }
    QVERIFY2(navy > 500, qPrintable(QString::number(navy)));
    QVERIFY2(indigo > 2000, qPrintable(QString::number(indigo)));
    // The image has 97,920 pixels, so more than 24,480 must be fully transparent.
    QVERIFY(clear > image.width() * image.height() / 4);
    // The word sits right of the tile.
    QCOMPARE(image.pixelColor(image.width() / 2, 0).alpha(), 0);
}

// A ticked box is filled with the primary colour and shows a white tick on it; an unticked
// one has no filled square. Read from the pixels of the box as the style sheet paints it.
void TestStyleImages::tickedBoxesDrawTheirTick_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::newRow("the program's fields") << UiStyle::fields();
    // The check mark rule is added in a second block for the same selector, so it joins the blue
    // background of the first block instead of replacing it.
    QTest::newRow("a page's own rule") << QStringLiteral("QCheckBox::indicator { width:16px; height:16px; "
                                                         "background:#ffffff; border:1px solid #cbd5e1; }"
                                                         "QCheckBox::indicator:checked { background:#2563eb; } ")
            + QStringLiteral("QCheckBox::indicator:checked { %1 }").arg(StyleImages::checkMarkRule());
}

void TestStyleImages::tickedBoxesDrawTheirTick()
{
    QFETCH(QString, sheet);
    QVERIFY(QFileInfo::exists(StyleImages::checkMarkPath()));
    QCheckBox box(QStringLiteral("Track Serial Numbers"));
    box.setStyleSheet(sheet);
    box.resize(box.sizeHint());
    // Counts white and blue pixels inside the indicator. The box is never shown; grab() renders it
    // anyway.
    const auto whiteAndColoured = [&box] {
        QStyleOptionButton option;
        option.initFrom(&box);
        // The style is asked for the rectangle, because its place and size depend on the sheet
        // being tested.
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QImage picture = box.grab().toImage();
        int white = 0;
        int coloured = 0;
        // Three pixels are left out on each side, so the border and its corners are not counted.
        for (int y = indicator.top() + 3; y <= indicator.bottom() - 3; ++y) {
            for (int x = indicator.left() + 3; x <= indicator.right() - 3; ++x) {
                // The grabbed picture can have more pixels than the widget has units. At a ratio
                // of 2, x 10 is read from picture column 20.
                const QColor c = picture.pixelColor(x * picture.width() / box.width(), y * picture.height() / box.height());
                if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                    ++white;
                else if (c.blue() > 150 && c.red() < 120)
                    ++coloured;
            }
        }
        return std::pair{white, coloured};
    };
    box.setChecked(true);
    const auto [tickWhite, tickColoured] = whiteAndColoured();
    QVERIFY2(tickColoured > 0, "the ticked box is filled");
    QVERIFY2(tickWhite > 0, "the tick shows on the filled box");
    box.setChecked(false);
    const auto [offWhite, offColoured] = whiteAndColoured();
    // The white count says nothing here, since an unticked box has a white face of its own.
    Q_UNUSED(offWhite);
    QCOMPARE(offColoured, 0);
}

ORVANE_TEST_MAIN(TestStyleImages)
#include "tst_styleimages.moc"
