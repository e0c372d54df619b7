#pragma once

// The two small widgets every on/off setting of the settings page is made of.

#include <QCheckBox>
#include <QWidget>

class QLabel;
class QVariantAnimation;

/// An on/off switch that paints itself: a rounded track and a knob that slides over 140 ms. The whole switch is
/// clickable; a toggle during a running slide reverses it from where the knob is.
class SwitchBox : public QCheckBox {
public:
    explicit SwitchBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// The knob position: 0.0 off, 1.0 on, in between while it slides.
    double knobPosition() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void restartSlide(bool checked);

    QVariantAnimation* m_animation = nullptr;
};

/// A settings row: a title, an optional description below it and a switch on the right. A click anywhere on the
/// row flips the switch (unless it is disabled).
class ToggleRow : public QWidget {
public:
    ToggleRow(const QString& title, const QString& description, bool checked, QWidget* parent = nullptr);

    SwitchBox* switchBox() const { return m_switchBox; }
    QLabel* titleLabel() const { return m_title; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SwitchBox* m_switchBox = nullptr;
    QLabel* m_title = nullptr;
};
