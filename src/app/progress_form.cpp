/*
 * Shows progress of work that keeps the main thread busy, so the window paints itself instead of
 * waiting for the event loop. ShowProgress sets text and bar, and on the first call also disables
 * the other windows and waits until it can be painted; FShown makes further calls change text and
 * bar only. HideProgress undoes all of it, including the cancel function set by SetCancel.
 * TProgressFormLifetime publishes one object both as fmProgress and through ProgressView().
 */
#include "app/progress_form.h"

#include "support/plain_text.h"
#include "support/window_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TfmProgress* fmProgress = nullptr;

TfmProgress::TfmProgress() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("fmProgress"));
    setFixedSize(359, 110);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225));
    setPalette(p);
    setAutoFillBackground(true);

    lbPrompt = new QLabel(QStringLiteral("正在更新，请稍候..."), this);
    MakePlainLabel(lbPrompt);
    lbPrompt->setObjectName(QStringLiteral("lbPrompt"));
    QFont font(QStringLiteral("楷体"));
    font.setFamilies(
        {QStringLiteral("楷体"), QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setBold(true);
    font.setPixelSize(21);
    font.setStyleStrategy(QFont::NoAntialias); // draft quality
    lbPrompt->setFont(font);
    lbPrompt->setGeometry(24, 24, 220, 21);

    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setGeometry(24, 64, 315, 20);
    pb->setRange(0, 100);
    pb->setValue(0);
    pb->setTextVisible(false);

    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(265, 60, 74, 28);
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        if (FOnCancel)
            FOnCancel();
    });

    // On a 1920x1080 screen at the origin the centres are (959, 539) and (179, 54), which puts the
    // corner at (780, 485).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    FormCreate();
}

void TfmProgress::SetPrompt(const QString& Text) {
    lbPrompt->setText(Text);
    repaint();
}

void TfmProgress::SetProgress(int Percent) {
    // A repaint is synchronous, so repeated reports of the same percentage skip it.
    if (pb->value() == Percent)
        return;
    pb->setValue(Percent);
    repaint();
}

void TfmProgress::SetDeterminate(bool Determinate) {
    // A range of 0..0 is Qt's marquee bar.
    pb->setRange(0, Determinate ? 100 : 0);
    repaint();
}

void TfmProgress::ShowProgress(const QString& Text, bool Determinate) {
    SetPrompt(Text);
    SetDeterminate(Determinate);
    SetProgress(0);
    if (!FShown) {
        // Taken only on the first call, because HideProgress needs this list to enable the same
        // windows again.
        FDisabledForms = DisableOtherWindows(this);
        show();
        raise();
        FShown = true;
        WaitUntilExposed();
    }
    repaint();
}

void TfmProgress::WaitUntilExposed() {
    // A window just shown can only be painted once the window system has mapped it; the callers
    // block the event loop right after, so wait here for that (half a second at most). The
    // loop sleeps until an event or the short timer wakes it.
    QElapsedTimer waited;
    waited.start();
    QTimer wake;
    wake.start(10);
    // User input is held back here, so neither the button nor Esc can run FOnCancel from inside
    // ShowProgress.
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
}

void TfmProgress::SetCancel(std::function<void()> OnCancel) {
    FOnCancel = std::move(OnCancel);
    // A width of 228 ends the bar at 252, short of the button at 265; 315 ends it at 339, the
    // button's right edge.
    const bool cancellable = static_cast<bool>(FOnCancel);
    // The bar makes room for the button.
    pb->setGeometry(24, 64, cancellable ? 228 : 315, 20);
    btnCancel->setVisible(cancellable);
    if (cancellable && isVisible()) {
        activateWindow();
        btnCancel->setFocus();
    }
    repaint();
}

void TfmProgress::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape && FOnCancel) {
        FOnCancel();
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TfmProgress::HideProgress() {
    SetCancel(nullptr);
    hide();
    FShown = false;
    // The windows are enabled before the loop, so fmMain can take input once it is activated.
    EnableWindows(FDisabledForms);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->objectName() == QLatin1String("fmMain")) {
            w->raise();
            w->activateWindow();
        }
}

TProgressFormLifetime::TProgressFormLifetime() {
    fmProgress = new TfmProgress();
    ProgressView() = fmProgress;
}

TProgressFormLifetime::~TProgressFormLifetime() {
    // Cleared before the delete, so that ProgressView() does not lead to a window being destroyed.
    ProgressView() = nullptr;
    delete fmProgress;
    fmProgress = nullptr;
}
