/*
 * Lays out child widgets inside a frame and draws a caption in the gap they leave. Children are
 * registered in one of two lists, and Realign recomputes their places from those lists at each
 * registration and each resize. Anchored children are placed from their stored design rectangle,
 * not from where they stand now, so repeated resizing adds no drift. Hidden aligned children give
 * up their room, so code that shows or hides one has to call Realign itself.
 */
#include "app/panel.h"

#include <algorithm>

#include <QPainter>

TPanel::TPanel(QWidget* Parent, int DesignWidth) : QFrame(Parent), FDesignWidth(DesignWidth) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void TPanel::SetCaption(const QString& Caption) {
    FCaption = Caption;
    update();
}

// Children on the same edge stack inwards in the order they were added.
void TPanel::AlignChild(QWidget* Child, TAlign Align) {
    FAligned.push_back({Child, Align});
    Realign();
}

void TPanel::AnchorChild(QWidget* Child, QRect DesignRect, bool AnchorLeft, bool AnchorRight) {
    FAnchored.push_back({Child, DesignRect, AnchorLeft, AnchorRight});
    Realign();
}

void TPanel::ResizeAnchored(QWidget* Child, QSize Size) {
    for (Anchored& a : FAnchored)
        if (a.Child == Child)
            a.DesignRect.setSize(Size);
    Realign();
}

void TPanel::Realign() {
    QRect free = contentsRect();
    for (TAlign pass : {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        for (const Aligned& a : FAligned) {
            if (a.Align != pass || a.Child->isHidden())
                continue;
            QWidget* c = a.Child;
            switch (pass) {
            case TAlign::Top:
                c->setGeometry(free.left(), free.top(), free.width(), c->height());
                free.setTop(free.top() + c->height());
                break;
            case TAlign::Bottom:
                // QRect::bottom() is top + height - 1, hence the + 1: with free covering rows 0 to
                // 99 and a child 20 high, the child starts at 80 and free then ends at 79.
                c->setGeometry(free.left(), free.bottom() + 1 - c->height(), free.width(), c->height());
                free.setBottom(free.bottom() - c->height());
                break;
            case TAlign::Left:
                c->setGeometry(free.left(), free.top(), c->width(), free.height());
                free.setLeft(free.left() + c->width());
                break;
            case TAlign::Right:
                c->setGeometry(free.right() + 1 - c->width(), free.top(), c->width(), free.height());
                free.setRight(free.right() - c->width());
                break;
            case TAlign::Client:
                c->setGeometry(free);
                break;
            }
        }
    }
    // With a design width of 800 and an actual width of 1000, grow is 200. A child at 700, 80
    // wide, moves to 900 if anchored right only; anchored on both sides it stays at 700 and
    // becomes 280 wide.
    const int grow = width() - FDesignWidth;
    for (const Anchored& a : FAnchored) {
        QRect r = a.DesignRect;
        if (a.Left && a.Right)
            r.setWidth(std::max(0, r.width() + grow));
        else if (a.Right)
            r.moveLeft(r.left() + grow);
        a.Child->setGeometry(r);
    }
}

void TPanel::resizeEvent(QResizeEvent* Event) {
    QFrame::resizeEvent(Event);
    Realign();
    // Sent after Realign, so receivers see the children in their new places.
    Q_EMIT resized();
}

void TPanel::paintEvent(QPaintEvent* Event) {
    QFrame::paintEvent(Event);
    if (FCaption.isEmpty())
        return;
    // Centred in the room the children leave it (those on the left half end it on the left,
    // those on the right half on the right), shortened with an ellipsis where it does not fit.
    QRect room = contentsRect();
    int left = room.left(), right = room.right();
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden())
            continue;
        const QRect g = child->geometry();
        if (g.center().x() < room.center().x())
            left = std::max(left, g.right() + 4);
        else
            right = std::min(right, g.left() - 4);
    }
    // With no gap left, the caption falls back to the whole contents rectangle.
    if (right > left)
        room = QRect(left, room.top(), right - left + 1, room.height());
    QPainter p(this);
    p.drawText(room, Qt::AlignCenter, fontMetrics().elidedText(FCaption, Qt::ElideRight, room.width()));
}
