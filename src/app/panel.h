#pragma once
// A panel as the window's layout uses it: children either aligned to an edge (top, bottom,
// left, right, in that order, then one child filling the rest) or placed at a design
// rectangle and anchored to the left, the right or both edges; an optional caption is drawn
// centred. The window's layout is a tree of these.

#include <QFrame>
#include <QRect>
#include <QString>

#include <vector>

enum class TAlign { Top, Bottom, Left, Right, Client };

class TPanel : public QFrame {
    Q_OBJECT
public:
    // DesignWidth: the panel's width at design time, against which anchors are measured.
    explicit TPanel(QWidget* Parent, int DesignWidth = 0);

    void SetCaption(const QString& Caption);
    QString Caption() const { return FCaption; }

    // Child keeps its height (top/bottom) or width (left/right) and spans the rest.
    void AlignChild(QWidget* Child, TAlign Align);
    // Child at DesignRect; with both edges anchored it stretches with the panel.
    void AnchorChild(QWidget* Child, QRect DesignRect, bool AnchorLeft, bool AnchorRight);
    // An anchored child that takes another size (its text changed): kept at every realignment.
    void ResizeAnchored(QWidget* Child, QSize Size);
    void Realign();

Q_SIGNALS:
    void resized();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;

private:
    struct Aligned {
        QWidget* Child;
        TAlign Align;
    };
    struct Anchored {
        QWidget* Child;
        QRect DesignRect;
        bool Left, Right;
    };
    int FDesignWidth;
    QString FCaption;
    std::vector<Aligned> FAligned;
    std::vector<Anchored> FAnchored;
};
