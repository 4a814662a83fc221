// The window "实时曲线": the plot, its legend, its controls and what it
// counted.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace plot {

class PlotSession;
class PlotView;

class PlotWindow : public QWidget {
    Q_OBJECT
public:
    // A window of `owner`'s (null: a window alone); the store's cap and
    // chunk as PointStore takes them.
    explicit PlotWindow(QWidget* owner, qint64 capBytes = 0, int chunkRows = 0);
    ~PlotWindow() override;

    PlotSession* session() const { return m_session; }
    PlotView* view() const { return m_view; }
    QListWidget* legend() const { return m_legend; }
    QPushButton* pauseButton() const { return m_pause; }

    // The shown window of `owner`, if any.
    static PlotWindow* Find(QWidget* owner);

    // The view's file dialogs write through these.
    bool exportCsv(const QString& path, QString* error);
    bool exportPng(const QString& path);

    // What the window counted, as it shows it.
    QString countsText() const;
    // Takes in what the worker did: the legend, the counts, a repaint.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void applyRules();
    void chooseCsv();
    void choosePng();
    void showYRange();
    void yEdited();
    void clearAll();

    PlotSession* m_session;
    PlotView* m_view;
    QListWidget* m_legend;
    QPushButton* m_pause;
    QPushButton* m_clear;
    QComboBox* m_axis;
    QCheckBox* m_autoY;
    QDoubleSpinBox* m_yLo;
    QDoubleSpinBox* m_yHi;
    QLineEdit* m_fields;
    QLineEdit* m_pattern;
    QLabel* m_counts;
    QLabel* m_cursor;
    QTimer* m_timer;
    quint64 m_seen = ~quint64(0);
    QElapsedTimer m_countsShown;
    bool m_countsStale = false;
};

} // namespace plot
