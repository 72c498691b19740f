// Renders the setup program's own pictures from the panel's icon (packaging/varnel.svg): the tall
// one of the welcome and finish pages (NSIS's 164 by 314, drawn at twice that, which NSIS shrinks
// to fit, so that it stays sharp at 200 %) and the one at the right of every other page's header
// (150 by 57, likewise). Built and run on the host by packaging/windows/make-icon.sh; its output
// is kept in the tree beside it.
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

// A shade lighter than the icon's frame, so that its edge shows, and the icon's face.
const QColor ground(0x3d, 0x4c, 0x59);
const QColor face(0xf4, 0xf1, 0xe6);

// The 256 colours the picture uses most (its flat ground, the icon's few, the commonest of their
// smoothed edges), each pixel in the nearest of them: a third of the size in the tree.
QList<QRgb> CommonestColours(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QList<QRgb> colours = counts.keys();
    std::sort(colours.begin(), colours.end(), [&counts](QRgb a, QRgb b) {
        return counts[a] > counts[b] || (counts[a] == counts[b] && a < b);
    });
    colours.resize(std::min<qsizetype>(colours.size(), 256));
    return colours;
}

bool Save(const QImage& image, const char* path) {
    const QImage indexed =
        image.convertToFormat(QImage::Format_Indexed8, CommonestColours(image), Qt::AvoidDither);
    if (!indexed.save(QString::fromLocal8Bit(path), "BMP")) {
        std::fprintf(stderr, "make-wizard-images: cannot write %s\n", path);
        return false;
    }
    return true;
}

// The icon drawn at `size` by Qt's SVG image plugin.
QImage Icon(const char* path, int size) {
    QImageReader reader(QString::fromLocal8Bit(path));
    reader.setScaledSize(QSize(size, size));
    return reader.read();
}

QImage Welcome(const QImage& icon) {
    QImage image(328, 628, QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPoint(44, 150), icon);
    painter.setPen(face);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(52);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 410, 328, 70), Qt::AlignCenter, QStringLiteral("Varnel"));
    QFont maker(QStringLiteral("DejaVu Sans"));
    maker.setPixelSize(24);
    painter.setFont(maker);
    painter.drawText(QRect(0, 480, 328, 40), Qt::AlignCenter, QStringLiteral("Orlamet"));
    return image;
}

QImage Header(const QImage& icon) {
    QImage image(300, 114, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPoint(186, 7), icon);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: make-wizard-images ICON.svg WELCOME.bmp HEADER.bmp\n");
        return 2;
    }
    const QImage large = Icon(argv[1], 240);
    const QImage small = Icon(argv[1], 100);
    if (large.isNull() || small.isNull()) {
        std::fprintf(stderr, "make-wizard-images: %s did not read as a picture\n", argv[1]);
        return 1;
    }
    return Save(Welcome(large), argv[2]) && Save(Header(small), argv[3]) ? 0 : 1;
}
