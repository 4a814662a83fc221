// The plot itself, painted with QPainter: each pixel column shows the min
// and max of the rows it covers, so a paint costs the same for a thousand
// points and for ten million; zoomed in closer than a row a column, the
// rows are joined by lines.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <vector>

namespace plot {

class PlotSession;
class PointStore;

enum class XAxis { Sample, Time };

class PlotView : public QWidget {
    Q_OBJECT
public:
    explicit PlotView(PlotSession* session, QWidget* parent = nullptr);

    static QColor SeriesColour(int series);

    // Tick labels beside the axes; off for pixel comparisons.
    void setLabelsShown(bool on);
    void setXAxis(XAxis axis);
    XAxis xAxis() const { return m_axis; }
    void setSeriesShown(int series, bool on);
    bool seriesShown(int series) const;

    // Following: the newest data stays in view as it comes.
    void setFollowing(bool on);
    bool following() const { return m_follow; }
    // The x range shown [x0, x1): rows, or microseconds since the start.
    void xRange(double* x0, double* x1) const;
    // A fixed range, which pauses the following.
    void setXRange(double x0, double x1);
    // Zooms by `factor` (< 1: in) around the viewport x `atPx`.
    void zoomX(double factor, int atPx);
    void panPixels(int dx);
    // Shows all that is stored (paused).
    void showAll();

    void setAutoY(bool on);
    bool autoY() const { return m_autoY; }
    void setYRange(double lo, double hi);  // fixed
    void yRange(double* lo, double* hi) const { *lo = m_yLo; *hi = m_yHi; }

    // What the cursor reads at viewport x `px`: the row nearest, its
    // time and the values of the shown series there.
    QString readingAt(int px) const;
    QRect plotRect() const;

signals:
    void followingChanged(bool on);
    void yRangeChanged();
    void cursorText(const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void currentRange(const PointStore& s, double* x0, double* x1) const;
    void dataExtent(const PointStore& s, double* lo, double* hi) const;
    double defaultSpan() const;
    double minSpan() const;
    void pause(const PointStore& s);
    qint64 rowAt(const PointStore& s, double x) const;
    double xOfRow(const PointStore& s, qint64 row) const;

    PlotSession* m_session;
    bool m_labels = true;
    XAxis m_axis = XAxis::Sample;
    bool m_follow = true;
    double m_x0 = 0;
    double m_span;
    bool m_autoY = true;
    double m_yLo = -1, m_yHi = 1;
    std::vector<bool> m_hidden;
    QImage m_canvas;
    int m_cursorPx = -1;
    bool m_dragging = false;
    int m_dragFrom = 0;
};

} // namespace plot
