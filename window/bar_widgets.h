#pragma once

// Pieces shared by the thin bars of the window (find, downloads, permission prompts).

#include <QPushButton>

/// The find bar and the download bar open and close with a slide of this length.
inline constexpr int kBarSlideMs = 140;

/// A bar's text button: found by its object name, and a pointing hand over it.
inline QPushButton* makeBarButton(QWidget* parent, const char* objectName) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
