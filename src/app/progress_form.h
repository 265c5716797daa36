#pragma once
// A small borderless window above all others with a prompt and a progress bar, shown while the
// program checks for an update, downloads it, restarts or publishes a build. Those operations
// block the main thread, so every change repaints at once; while it is shown every other window
// of the program is disabled.

#include "data/progress_view.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class TfmProgress : public QWidget, public TProgressView {
    Q_OBJECT
public:
    TfmProgress();

    QLabel* lbPrompt;
    QProgressBar* pb;
    QPushButton* btnCancel;

    void FormCreate() {}
    void SetPrompt(const QString& Text);
    void SetProgress(int Percent) override;
    // A determinate bar (0..100), or a marquee that only shows activity.
    void SetDeterminate(bool Determinate);
    void ShowProgress(const QString& Text, bool Determinate) override;
    void HideProgress() override;
    bool IsShown() const override { return isVisible(); }
    void SetCancel(std::function<void()> OnCancel) override;

    const QList<QPointer<QWidget>>& DisabledForms() const { return FDisabledForms; }

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void WaitUntilExposed();
    std::function<void()> FOnCancel;
    QList<QPointer<QWidget>> FDisabledForms;
    bool FShown = false;
};

// The one progress window (nullptr while none exists).
extern TfmProgress* fmProgress;

// Creates the progress window hidden at start-up and frees it at the end.
class TProgressFormLifetime {
public:
    TProgressFormLifetime();
    ~TProgressFormLifetime();
    TProgressFormLifetime(const TProgressFormLifetime&) = delete;
    TProgressFormLifetime& operator=(const TProgressFormLifetime&) = delete;
};
