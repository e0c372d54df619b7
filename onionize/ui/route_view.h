#pragma once

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

/// One node of the route: its title, the lines under it, whether it is known (solid outline) and highlighted (gold).
struct RouteRow {
    QString title;
    QString subtitle;
    bool solid = false;
    bool active = false;
};

/// The vertical chain of the route panel: a spine with one node per row, its title and description beside it, and
/// while `flow` a point travelling down the spine, while `pulse` the active nodes breathing.
class RouteView : public QWidget {
    Q_OBJECT
public:
    explicit RouteView(QWidget* parent = nullptr);
    ~RouteView() override;

    void setRows(const QList<RouteRow>& rows, bool flow, bool pulse);
    const QList<RouteRow>& rows() const { return m_rows; }
    bool flowing() const { return m_flow; }
    bool pulsing() const { return m_pulse; }
    bool animating() const { return m_animation.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void layoutRows();
    void updateAnimation();

    QList<RouteRow> m_rows;
    QList<int> m_tops;
    QList<int> m_descriptionHeights;
    int m_titleHeight = 18;
    int m_totalHeight = 0;
    bool m_flow = false;
    bool m_pulse = false;
    QVariantAnimation m_animation;
};
