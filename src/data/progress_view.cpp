/*
 * Keeps the registered window's pointer, returned by reference so it can be set and cleared.
 */
#include "data/progress_view.h"

TProgressView*& ProgressView() {
    static TProgressView* view = nullptr;
    return view;
}
