// The plot's pixels, labels off so that fonts cannot move them: a few
// points joined by lines and a long series reduced per pixel column,
// against reference images (LUMEO_WRITE_REFERENCE=1 writes them anew, to
// be looked at before they are committed); a one-row spike among ten
// thousand rows keeps its column; a hidden series leaves no pixel; a fixed
// y range clips.
#include "plotsession.h"
#include "plotview.h"
#include "pixels.h"

#include <QApplication>
#include <QImage>
#include <QtTest>

using namespace plot;

namespace {

QString Reference(const char* name) { return QStringLiteral(LUMEO_TEST_SOURCE_DIR "/%1").arg(QLatin1String(name)); }

QImage Paint(PlotView& view)
{
    QImage img(view.size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    view.render(&img);
    return img;
}

void CompareWithReference(const QImage& img, const char* name)
{
    if (qEnvironmentVariableIsSet("LUMEO_WRITE_REFERENCE"))
        QVERIFY(img.save(Reference(name), "PNG"));
    QImage want(Reference(name));
    QVERIFY2(!want.isNull(), name);
    want = want.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(img.size(), want.size());
    int differ = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            differ += (img.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF);
    QCOMPARE(differ, 0);
}

int ColourPixels(const QImage& img, const QColor& c)
{
    return CountPixels(img, img.rect(), [&](QRgb p) { return (p & 0xFFFFFF) == (c.rgb() & 0xFFFFFF); });
}

} // namespace

class PlotViewTest : public QObject {
    Q_OBJECT

private slots:
    void fewPointsJoinedByLines()
    {
        PlotSession session;
        QByteArray lines;
        const int a[] = {0, 4, 2, 8, 6, 10, 3, 5};
        for (int i = 0; i < 8; ++i)
            lines += QByteArray::number(a[i]) + "," + QByteArray::number(10 - i) + "\n";
        session.feedAt(lines, 0);
        session.drain();
        PlotView view(&session);
        view.setLabelsShown(false);
        view.resize(160, 100);
        view.setXRange(0, 7);
        CompareWithReference(Paint(view), "plot_points.png");
    }

    void manyRowsReducedPerColumn()
    {
        PlotSession session;
        QByteArray lines;
        for (int i = 0; i < 20000; ++i)
            lines += QByteArray::number((i * 37) % 101 - 50 + (i / 200)) + " " + QByteArray::number(i % 1000 < 500 ? 20 : -20) + "\n";
        session.feedAt(lines, 0);
        session.drain();
        PlotView view(&session);
        view.setLabelsShown(false);
        view.resize(160, 100);
        view.showAll();
        CompareWithReference(Paint(view), "plot_columns.png");
    }

    // One row of 100 among 10 000 zeros: its column still reaches the top.
    void aSpikeKeepsItsColumn()
    {
        PlotSession session;
        QByteArray lines;
        for (int i = 0; i < 10000; ++i)
            lines += (i == 6543 ? "100" : "0") + QByteArray("\n");
        session.feedAt(lines, 0);
        session.drain();
        PlotView view(&session);
        view.setLabelsShown(false);
        view.resize(201, 100);
        view.showAll();
        const QImage img = Paint(view);
        const QRect pr = view.plotRect();
        const int column = pr.left() + int(6543.0 / 10000 * pr.width());
        const QColor c = PlotView::SeriesColour(0);
        int top = -1;
        for (int y = pr.top(); y <= pr.bottom() && top < 0; ++y)
            for (int x = column - 1; x <= column + 1; ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c.rgb() & 0xFFFFFF))
                    top = y;
        QVERIFY2(top >= 0 && top < pr.top() + pr.height() / 10, qPrintable(QString::number(top)));
        // Nowhere else does the line leave the bottom.
        QCOMPARE(CountPixels(img, QRect(pr.left(), pr.top(), column - 2 - pr.left(), pr.height() / 2),
                             [&](QRgb p) { return (p & 0xFFFFFF) == (c.rgb() & 0xFFFFFF); }),
                 0);
    }

    void hiddenSeriesAndFixedRange()
    {
        PlotSession session;
        session.feedAt("1 5\n2 -30\n3 30\n4 6\n", 0);
        session.drain();
        PlotView view(&session);
        view.setLabelsShown(false);
        view.resize(120, 80);
        QVERIFY(ColourPixels(Paint(view), PlotView::SeriesColour(1)) > 0);
        view.setSeriesShown(1, false);
        QCOMPARE(ColourPixels(Paint(view), PlotView::SeriesColour(1)), 0);
        QVERIFY(ColourPixels(Paint(view), PlotView::SeriesColour(0)) > 0);
        // 1..4 below a fixed range of 10..20: nothing of it shows.
        view.setYRange(10, 20);
        QCOMPARE(ColourPixels(Paint(view), PlotView::SeriesColour(0)), 0);
        view.setAutoY(true);
        QVERIFY(ColourPixels(Paint(view), PlotView::SeriesColour(0)) > 0);
    }
};

QTEST_MAIN(PlotViewTest)
#include "plot_view_test.moc"
