// The main window's animation over a time range.
#include "app/main_form.h"

#include "app/application.h"
#include "app/date_time_picker.h"
#include "app/gif_writer.h"
#include "app/image_control.h"
#include "app/workroom_names.h"
#include "data/connecting_thread.h"
#include "data/dm.h"
#include "model/work_room_layout.h"
#include "support/app_busy_ani.h"
#include "support/app_cfg.h"
#include "support/app_identity.h"
#include "support/command_line.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/run_log.h"
#include "support/window_state.h"
#include "view/field_renderer.h"
#include "view/view_renderer.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QToolTip>

#include <cmath>
#include <limits>

// ---------------------------------------------------------------- animation

void TfmMain::sbtStartAnimationClick() {
    const TDateTime from = dtpFrom->DateTime();
    const TDateTime to = dtpTo->DateTime();
    uint64_t fastest = std::numeric_limits<uint64_t>::max(), slowest = 0, total = 0, count = 0;
    LastAnimation.clear();
    // Each frame as shown, kept for saving; its time on screen is known once the next starts.
    const auto keepFrame = [this] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ViewPicture().save(&buffer, "PNG", 50);
        LastAnimation.push_back({png, 0});
    };
    // A start after the end plays no frames: the run goes straight to the end time.
    for (const TDateTime t : AnimationFrameTimes(from, to)) {
        const uint64_t frameStart = TickCount();
        DrawFields(t, false, false);
        repaint();
        if (FLayout->HasData()) {
            const uint64_t d = TickCount() - frameStart;
            fastest = std::min(fastest, d);
            slowest = std::max(slowest, d);
            total += d;
            ++count;
        }
        keepFrame();
        while (TickCount() - frameStart < 500)
            Sleep(1);
        LastAnimation.back().DelayMs = static_cast<int>(TickCount() - frameStart);
    }
    DrawFields(to, true, false);
    keepFrame();
    // The final picture stays; in the saved animation it shows for one frame time.
    LastAnimation.back().DelayMs = 500;
    for (QAction* save : findChildren<QAction*>(QStringLiteral("actSaveAnimation")))
        save->setEnabled(true);
    if (count > 0) {
        lbMaxDuration->setText(QString::asprintf("刷新时间：%dms~%dms；平均：%dms", static_cast<int>(fastest),
                                                 static_cast<int>(slowest), static_cast<int>(total / count)));
        lbMaxDuration->adjustSize();
        lbMaxDuration->show();
    }
}
