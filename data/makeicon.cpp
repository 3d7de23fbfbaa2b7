// Paints the player's icon and writes it in the forms the program and the desktops use:
//   makeicon ICO_FILE PNG_FOLDER
// ICO_FILE gets every size in one Windows icon file (PNG images inside, as Qt and Windows read them);
// PNG_FOLDER gets hicolor/NxN/apps/<app id>.png per size, the freedesktop icon theme layout.
// Run at build time; exits non-zero with a message when a file cannot be written.
//
// The design: a beamed pair of eighth notes in white on a rounded square shading from violet to deep
// blue, with two sound-wave arcs to the right of the notes from 32 pixels up. Everything is drawn on a
// 256-unit grid and scaled, so each size is painted directly rather than shrunk from a large image.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>

#include <cstdio>

namespace {

const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QImage paintIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    // Small sizes get a tile that fills the square; a margin would waste the few pixels there are.
    const qreal margin = size <= 24 ? 4 : 10;
    const QRectF tile(margin, margin, 256 - 2 * margin, 256 - 2 * margin);
    QLinearGradient shade(tile.topLeft(), tile.bottomRight());
    shade.setColorAt(0, QColor(0x8a, 0x5c, 0xf6));
    shade.setColorAt(1, QColor(0x24, 0x3b, 0xa8));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawRoundedRect(tile, 52, 52);

    const bool waves = size >= 32;
    // The notes move left to make room for the waves.
    p.translate(waves ? -22 : 0, 0);
    p.setBrush(Qt::white);

    // Note heads: slanted ellipses at the stems' lower ends.
    const auto head = [&p](QPointF centre) {
        p.save();
        p.translate(centre);
        p.rotate(-22);
        p.drawEllipse(QPointF(0, 0), 29, 21);
        p.restore();
    };
    head(QPointF(86, 184));
    head(QPointF(166, 166));

    // Stems rise from the heads' right sides; the beam joins their tops and slopes like the heads.
    const qreal stem = 15;
    p.drawRect(QRectF(100, 72, stem, 112));
    p.drawRect(QRectF(180, 54, stem, 112));
    QPainterPath beam;
    beam.moveTo(100, 72);
    beam.lineTo(195, 54);
    beam.lineTo(195, 90);
    beam.lineTo(100, 108);
    beam.closeSubpath();
    p.drawPath(beam);

    if (waves) {
        QPen pen(QColor(255, 255, 255, 200), 12, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(166, 98, 48, 64), -50 * 16, 100 * 16);
        p.drawArc(QRectF(162, 76, 80, 108), -45 * 16, 90 * 16);
    }
    p.end();
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

template <class T>
void put(QByteArray* out, T value)
{
    value = qToLittleEndian(value);
    out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

// ICO: a 6-byte header, one 16-byte entry per image, then the images. A width or height of 256 is
// written as 0.
QByteArray icoFile(const QList<QImage>& images)
{
    QByteArray header, data;
    put<quint16>(&header, 0);
    put<quint16>(&header, 1);
    put<quint16>(&header, quint16(images.size()));
    const quint32 firstOffset = 6 + 16 * quint32(images.size());
    for (const QImage& image : images) {
        const QByteArray bytes = png(image);
        header.append(char(image.width() >= 256 ? 0 : image.width()));
        header.append(char(image.height() >= 256 ? 0 : image.height()));
        header.append(char(0)); // no palette
        header.append(char(0));
        put<quint16>(&header, 1);  // colour planes
        put<quint16>(&header, 32); // bits per pixel
        put<quint32>(&header, quint32(bytes.size()));
        put<quint32>(&header, firstOffset + quint32(data.size()));
        data += bytes;
    }
    return header + data;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "makeicon: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Painting needs no window system.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeicon ICO_FILE PNG_FOLDER\n");
        return 2;
    }
    QList<QImage> images;
    for (int size : kSizes) {
        images.append(paintIcon(size));
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "makeicon: cannot create %s\n", qPrintable(folder));
            return 1;
        }
        if (!writeFile(folder + QStringLiteral("/" VP_APP_ID ".png"), png(images.last())))
            return 1;
    }
    return writeFile(QString::fromLocal8Bit(argv[1]), icoFile(images)) ? 0 : 1;
}
