#pragma once
// How the main window makes its controls: each named (tests and the saved window state find
// them by name), labels sized to their caption, flat text buttons.

#include "support/plain_text.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QToolButton>
#include <QWidget>

// Like's font at PixelSize pixels.
inline QFont PixelFont(const QWidget* Like, int PixelSize) {
    QFont f = Like->font();
    f.setPixelSize(PixelSize);
    return f;
}

template <typename T> T* Named(T* Control, const char* Name) {
    Control->setObjectName(QLatin1String(Name));
    return Control;
}

// The label shows its text as plain text (see plain_text.h): a caption of the program's own
// needs no markup, and a table's value must not be taken as any.
inline QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* l = Named(new QLabel(Caption, Parent), Name);
    MakePlainLabel(l);
    l->adjustSize();
    return l;
}

// The label's text colour, and its background when Background is valid.
inline void SetColors(QLabel* Label, const QColor& Text, const QColor& Background) {
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, Text);
    if (Background.isValid()) {
        p.setColor(QPalette::Window, Background);
        Label->setAutoFillBackground(true);
    }
    Label->setPalette(p);
}

// A flat button that shows its caption only.
inline QToolButton* NewSpeedButton(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* b = Named(new QToolButton(Parent), Name);
    b->setText(Caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}
