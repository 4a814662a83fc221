// Qt's chart module, measured against the live plot's goals on the same
// data (8 series of uniform noise), so that the choice of a plot of our
// own on QPainter rests on figures. Not part of the program: the Windows
// build's Qt has no chart module. Prints one Markdown row per size: the
// time to hand the points to the series, the first paint, a zoom step (the
// x axis halved) and the growth of the peak resident set.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QRandomGenerator>
#include <QValueAxis>

#include <cstdio>
#include <cstdlib>

namespace {

long long PeakRssKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long long kb = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1)
            break;
    if (f)
        std::fclose(f);
    return kb;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::printf("| points a series (8 series) | filled ms | first paint ms | zoom step ms | peak RSS growth MiB |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (int n : {1000, 100000, 1000000}) {
        const long long rss0 = PeakRssKiB();
        // The view owns its chart.
        auto* chart = new QChart;
        chart->legend()->hide();
        auto* x = new QValueAxis;
        auto* y = new QValueAxis;
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        QElapsedTimer t;
        t.start();
        QRandomGenerator rng(7);
        for (int s = 0; s < 8; ++s) {
            QList<QPointF> points;
            points.reserve(n);
            for (int i = 0; i < n; ++i)
                points.append(QPointF(i, rng.bounded(1100.0) - 100));
            auto* series = new QLineSeries;
            series->replace(points);
            chart->addSeries(series);
            series->attachAxis(x);
            series->attachAxis(y);
        }
        x->setRange(0, n);
        y->setRange(-100, 1000);
        const double filled = t.nsecsElapsed() / 1e6;
        QChartView view(chart);
        view.resize(1100, 600);
        view.show();
        t.restart();
        view.grab();
        const double first = t.nsecsElapsed() / 1e6;
        t.restart();
        x->setRange(n / 4.0, n * 3 / 4.0);
        view.grab();
        const double zoom = t.nsecsElapsed() / 1e6;
        std::printf("| %d | %.0f | %.0f | %.0f | %.0f |\n", n, filled, first, zoom, (PeakRssKiB() - rss0) / 1024.0);
        std::fflush(stdout);
        view.hide();
    }
    return 0;
}
