#pragma once
// What the self-update and publishing need of the progress window: a prompt and a bar shown
// while they block the main thread. The program's window (TfmProgress) implements it and
// registers itself while it exists; the data module knows no widget.

#include <QString>

class TProgressView {
public:
    virtual ~TProgressView() = default;
    // Prompt, bar at 0, determinate or marquee; shown (and painted) at once.
    virtual void ShowProgress(const QString& Text, bool Determinate) = 0;
    virtual void SetProgress(int Percent) = 0;
    virtual void HideProgress() = 0;
    virtual bool IsShown() const = 0;
};

// The registered progress window, or nullptr while there is none.
TProgressView*& ProgressView();
