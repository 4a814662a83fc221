// Draws the program's bitmaps and icon. Run once when a picture changes:
//   drawbitmaps OUTPUT_FOLDER
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

// The pictures here start from this sheet. The fill is needed because a new QImage holds undefined
// pixels, which would show wherever nothing is painted.
static QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// A disc with a white sign on it, 32 x 32 with alpha.
static QImage portClosed()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x8e, 0x10, 0x10), 1));
    p.setBrush(QColor(0xd9, 0x25, 0x25));
    // The one-pixel outline straddles the edge, so the disc reaches from 0.5 to 31.5 and stays
    // inside the 32 pixels.
    p.drawEllipse(QRectF(1, 1, 30, 30));
    QPen white(Qt::white, 3.2);
    white.setCapStyle(Qt::FlatCap);
    p.setPen(white);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8, 8, 16, 16));
    // The flat ends lie about 7.6 from the centre (16, 16), inside the ring's stroke, which covers
    // radii 6.4 to 9.6, so the bar joins the ring without poking out.
    p.drawLine(QPointF(10.6, 21.4), QPointF(21.4, 10.6));
    return img;
}

static QImage portOpen()
{
    QImage img = canvas(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x12, 0x6b, 0x22), 1));
    p.setBrush(QColor(0x2e, 0xa8, 0x3e));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    // The corners average to (16, 16), so the triangle's centre of gravity sits on the disc's
    // centre.
    QPainterPath tri;
    tri.moveTo(12, 8.5);
    tri.lineTo(24, 16);
    tri.lineTo(12, 23.5);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(tri);
    return img;
}

// The maker's picture: a stylised plug and wave.
static QImage aboutPicture()
{
    QImage img = canvas(48, 48);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
    QPen wave(QColor(0xff, 0xd2, 0x4a), 3.5);
    wave.setCapStyle(Qt::RoundCap);
    p.setPen(wave);
    QPainterPath path;
    path.moveTo(9, 30);
    path.lineTo(15, 30);
    path.lineTo(15, 18);
    path.lineTo(24, 18);
    path.lineTo(24, 30);
    path.lineTo(33, 30);
    path.lineTo(33, 18);
    path.lineTo(39, 18);
    // The blue brush is still set, so the open path is filled too; that stays unseen because the
    // plate has the same blue.
    p.drawPath(path);
    return img;
}

static QImage logo()
{
    QImage img = canvas(200, 15);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.drawRoundedRect(QRectF(0, 0, 200, 15), 3, 3);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(6, 0, 190, 15), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("LUMEO  serial terminal"));
    return img;
}

static QImage icon(int size)
{
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 48.0 keeps the fraction: 128 gives a factor of 2.67, where whole-number division
    // would give 2 and cover just 96 pixels.
    p.scale(size / 48.0, size / 48.0);
    p.drawImage(0, 0, aboutPicture());
    return img;
}

int main(int argc, char** argv)
{
    // Qt needs the application object before logo() can use fonts.
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    portClosed().save(out + QStringLiteral("/bitmap133.png"));
    portOpen().save(out + QStringLiteral("/bitmap134.png"));
    aboutPicture().save(out + QStringLiteral("/bitmap136.png"));
    logo().save(out + QStringLiteral("/bitmap139.png"));
    icon(48).save(out + QStringLiteral("/icon141.png"));
    icon(128).save(out + QStringLiteral("/lumeo.png"));
    return 0;
}
