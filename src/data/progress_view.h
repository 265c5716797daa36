#pragma once
// What the self-update and publishing need of the progress window: a prompt and a bar shown
// while they work, and a way to cancel the download. The program's window (TfmProgress) implements it and
// registers itself while it exists; the data module knows no widget.

#include <QString>

#include <functional>

class TProgressView {
public:
    virtual ~TProgressView() = default;
    // Prompt, bar at 0, determinate or marquee; shown (and painted) at once.
    virtual void ShowProgress(const QString& Text, bool Determinate) = 0;
    virtual void SetProgress(int Percent) = 0;
    virtual void HideProgress() = 0;
    virtual bool IsShown() const = 0;
    // A "取消" button (and Esc) that calls OnCancel, for work that runs while the window's event
    // loop goes on; an empty function takes it away. Hiding the window takes it away too.
    virtual void SetCancel(std::function<void()> OnCancel) = 0;
};

// The registered progress window, or nullptr while there is none.
TProgressView*& ProgressView();
