/*
 * Draws the temperature and humidity fields of a workroom and composes them, under a header, a
 * floor line, three colour bars and titles, into one picture. There are two routes to the same
 * view: DrawView paints two separate images that PaintView or RenderView then set into the frame,
 * while RenderViewInBands writes frame and fields straight into one small reused strip. Both share
 * the helpers for hatching, extreme markers, notes and frame, so a change to one helper shows in
 * both. The two routes also have to keep the same painting order: field pixels, background,
 * hatching, machines, extreme markers, note marks, then the text of an empty pane. The rest works
 * out animation times, builds short texts and saves pictures.
 */
#include "view/view_renderer.h"

#include "view/compare_renderer.h"

#include "model/floor_state.h"
#include "model/work_room_layout.h"
#include "support/large_block.h"
#include "support/printable_text.h"
#include "support/safe_save.h"
#include "view/field_renderer.h"
#include "view/machine_marks.h"
#include "view/png_writer.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// ViewSize, ViewFieldsTop and PaintFrame each stack these heights from the top: 40 + 22 + 4 + 3 x
// (24 + 4) + 24 = 174 rows above the fields. A new strip has to be added in all three, or the
// fields land over the titles or leave a gap.
constexpr int kHeaderHeight = 40;
constexpr int kFloorLineHeight = 22;
constexpr int kBarHeight = 24;
constexpr int kBarGap = 4;
constexpr int kTitleHeight = 24;
constexpr int kLabelWidth = 90;

} // namespace

// The size is in pixels, not points, because the strips it is drawn into have fixed pixel heights:
// text then fits them whatever resolution the paint device reports.
QFont ViewFont(int PixelSize, bool Bold) {
    QFont font(QStringLiteral("微软雅黑"));
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    return font;
}

namespace {
// Fills Image with Colour outside Inside (a rectangle from the top left corner, or empty).
void FillAround(QImage& Image, const QRect& Inside, const QColor& Colour) {
    // Without a field area the whole image becomes background; this is also the case when there
    // are no readings.
    if (Inside.isEmpty()) {
        Image.fill(Colour);
        return;
    }
    QPainter p(&Image);
    // Source mode stores the colour as it is instead of blending it with what the image held
    // before, which may be unfilled memory.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int w = Image.width(), h = Image.height();
    // The right strip stops at the bottom of Inside and the lower strip takes the full width, so
    // they never overlap. With a 100 x 80 image and a 60 x 50 Inside they are 40 x 50 and 100 x 30
    // pixels.
    if (Inside.right() + 1 < w)
        p.fillRect(QRect(Inside.right() + 1, 0, w - Inside.right() - 1, std::min(h, Inside.bottom() + 1)),
                   Colour);
    if (Inside.bottom() + 1 < h)
        p.fillRect(QRect(0, Inside.bottom() + 1, w, h - Inside.bottom() - 1), Colour);
}
} // namespace

QString HintCaption(const QString& What, const TMachinePos& Pos) {
    return What + QLatin1Char(' ') + Pos.Name.trimmed();
}

namespace {

// An extreme marker as placed on its image: its box moved by Shift pixels.
struct THint {
    TMachinePos Pos;
    QString Caption;
    // Chooses between DrawMaxHint and DrawMinHint in DrawHints.
    bool Max;
    int Shift;
};

// The markers of one image never cover each other: each takes the first place, moving its box
// down or up by whole box heights, that is free and inside the image (of size Image).
std::vector<THint> PlaceHints(QPainter& Painter, QSize Image, std::vector<THint> Hints) {
    std::vector<QRect> taken;
    for (THint& hint : Hints) {
        const QRect base = HintRect(Painter, hint.Pos, hint.Caption);
        for (int k = 0; k < 12; ++k) {
            // Tries go outwards in turn, down first: 0, +1, -1, +2, -2 and so on to +6 steps at k
            // = 11. A step is the box height plus 2, so a box 20 high is tried at 0, 22, -22, 44,
            // -44 pixels.
            const int candidate = (k % 2 == 1 ? 1 : -1) * ((k + 1) / 2) * (base.height() + 2);
            const QRect r = base.translated(0, candidate);
            const bool free = std::none_of(taken.begin(), taken.end(), [&](const QRect& t) {
                // The candidate is grown by a pixel on each side, so boxes that merely touch count
                // as colliding; the 2 added to each step leaves room for this margin.
                return t.intersects(r.adjusted(-1, -1, 1, 1));
            });
            // The last try drops the demand to lie inside the image: a marker partly cut off is
            // accepted there rather than one covering another.
            if (free && (QRect(QPoint(0, 0), Image).contains(r) || k == 11)) {
                hint.Shift = candidate;
                break;
            }
        }
        // The place is recorded even when no try succeeded, so that later markers still avoid this
        // box.
        taken.push_back(base.translated(0, hint.Shift));
    }
    return Hints;
}

// The temperature image's markers, then the humidity image's, each list placed on its image.
std::pair<std::vector<THint>, std::vector<THint>> Hints(const TWorkRoomMachineLayout& Layout,
                                                        const QFont& Font, QSize TempSize, QSize HumSize) {
    // HintRect needs a painter, and the boxes are placed before or apart from the real images. A
    // one-pixel image supplies one, given the same font that the markers are later drawn with, so
    // that measured and drawn boxes agree.
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter p(&probe);
    p.setFont(Font);
    const auto hint = [](const TMachinePos& Pos, const char* What, bool Max) {
        return THint{Pos, HintCaption(QString::fromUtf8(What), Pos), Max, 0};
    };
    // The order within each list decides who keeps the unshifted place: the lowest temperature
    // before the highest, relative humidity before absolute.
    return {PlaceHints(p, TempSize,
                       {hint(Layout.GetMinTempPos(), "最低温度点", false),
                        hint(Layout.GetMaxTempPos(), "最高温度点", true)}),
            PlaceHints(p, HumSize,
                       {hint(Layout.GetMinRHPos(), "最低相对湿度点", false),
                        hint(Layout.GetMaxRHPos(), "最高相对湿度点", true),
                        hint(Layout.GetMinAbsHumPos(), "最低绝对湿度点", false),
                        hint(Layout.GetMaxAbsHumPos(), "最高绝对湿度点", true)})};
}

// Draws placed markers; on the green of the allowed region each box gets a white frame.
void DrawHints(QPainter& Painter, const std::vector<THint>& Hints, bool MarkAllowed) {
    for (const THint& hint : Hints) {
        if (hint.Max)
            DrawMaxHint(Painter, hint.Pos, hint.Caption, hint.Shift);
        else
            DrawMinHint(Painter, hint.Pos, hint.Caption, hint.Shift);
        if (MarkAllowed) {
            Painter.save();
            Painter.setBrush(Qt::NoBrush);
            Painter.setPen(Qt::white);
            // An outline one pixel wide drawn by drawRect reaches one pixel beyond the rectangle's
            // width and height, so moving only the top left corner out surrounds the box evenly.
            // For a box over columns 10 to 109 the frame lies on columns 9 and 110.
            Painter.drawRect(
                HintRect(Painter, hint.Pos, hint.Caption).translated(0, hint.Shift).adjusted(-1, -1, 0, 0));
            Painter.restore();
        }
    }
}

// Hatches the rows of the fields (Width cells wide) around the pairs without any reading of
// their own: their colours are only the neighbours' filled in.
void HatchSilentPairs(const std::vector<std::pair<int32_t, int32_t>>& Bands, QPainter& Painter, int Width) {
    const QBrush hatch(QColor(0, 0, 0, 120), Qt::BDiagPattern);
    for (const auto& [first, last] : Bands)
        Painter.fillRect(QRect(0, first, Width, last - first + 1), hatch);
}

// What an empty pane says, or nothing when the fields are drawn.
QString PaneNote(const TWorkRoomMachineLayout& Layout, const QString& Workroom, TDateTime Time) {
    // A missing plan is reported before missing readings, because without machines a note about
    // the time would mislead.
    return Layout.MachineCount == 0 ? NoPlanText(Workroom)
           : !Layout.HasData()      ? NoReadingsText(Time)
                                    : QString();
}

} // namespace

void WritePaneNote(QPainter& Painter, const QRect& Pane, const QFont& Font, const QColor& Pen,
                   const QString& Text) {
    Painter.setFont(Font);
    // The box is measured with the same flags and font as the text drawn below, so it fits wrapped
    // lines too; it is then widened by 8 pixels at the sides and 4 above and below.
    const QRect box = Painter.fontMetrics().boundingRect(Pane, Qt::AlignCenter | Qt::TextWordWrap, Text);
    Painter.fillRect(box.adjusted(-8, -4, 8, 4), kInfoBackground);
    Painter.setPen(Pen);
    Painter.drawText(Pane, Qt::AlignCenter | Qt::TextWordWrap, Text);
}

// Layout is not const because painting may write its grids. The read of HasData comes first and
// governs the pixels, the hatching and the extreme markers alike; machines and note marks are
// drawn without readings too.
void DrawFieldImages(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, const TFieldOptions& Options,
                     QImage& TempImage, QImage& HumImage) {
    const bool hasData = Layout.HasData();
    // Each pixel is written once: the fields where there are readings, the background around
    // them (or everywhere).
    const QRect fields =
        hasData ? PaintFieldPixels(Layout, Scales, Options.Relative, Options.MarkAllowed, Layout.GridWidth,
                                   Layout.GridHeight, TempImage, HumImage, Options.KeepGrids)
                : QRect();
    for (QImage* img : {&TempImage, &HumImage})
        FillAround(*img, fields, Options.Background);
    // This pass has to follow FillAround, which overwrites what lies outside the fields, where
    // machines may also stand.
    for (QImage* img : {&TempImage, &HumImage}) {
        QPainter painter(img);
        if (hasData && Options.HatchSilent)
            HatchSilentPairs(Layout.SilentPairBands(), painter, fields.width());
        painter.setFont(Options.Font);
        painter.setBrush(Qt::NoBrush);
        DrawMachines(painter, Layout);
    }
    // The markers are placed for both images together but drawn in a separate pass after the
    // machines, so that no machine covers a marker.
    if (hasData && Options.ShowExtremes) {
        const auto [tempHints, humHints] = Hints(Layout, Options.Font, TempImage.size(), HumImage.size());
        for (const auto& [image, hints] :
             {std::pair(&TempImage, &tempHints), std::pair(&HumImage, &humHints)}) {
            QPainter p(image);
            p.setFont(Options.Font);
            DrawHints(p, *hints, Options.MarkAllowed);
        }
    }
    // Note marks come last, over the markers. Each image receives the same marks, bounded by its
    // own rectangle.
    if (!Options.Notes.empty())
        for (QImage* img : {&TempImage, &HumImage}) {
            QPainter painter(img);
            painter.setFont(Options.Font);
            DrawNoteMarks(painter, Layout, Options.Notes, img->rect());
        }
}

void PaintColorBar(QImage& Bar, const TColorScaleDef& Scale) {
    const int w = Bar.width(), h = Bar.height();
    QPainter p(&Bar);
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient gradient(0, 0, w, 0);
    gradient.setColorAt(0, QColor(Scale.LowColor.R, Scale.LowColor.G, Scale.LowColor.B));
    gradient.setColorAt(1, QColor(Scale.HighColor.R, Scale.HighColor.G, Scale.HighColor.B));
    p.fillRect(Bar.rect(), gradient);
    // The optimum's share of the scale becomes a column: on a bar 200 wide, a scale from 20 to 40
    // with its optimum at 30 gives x = 100. High and Low must differ, since their difference is
    // the divisor.
    const int x =
        static_cast<int>(std::nearbyint(w * (Scale.Optimum - Scale.Low) / (Scale.High - Scale.Low)));
    // XOR with white flips the colour bits, for instance 0x10 to 0xEF, which keeps the line
    // readable on both light and dark parts of the gradient. It has to be set after the gradient
    // is filled.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawLine(x, 0, x, h);
}

// The one extra column is the line between the panes, and the taller field sets the height: two
// fields of 300 x 200 give 601 x 374.
QSize ViewSize(QSize TempSize, QSize HumSize) {
    return QSize(TempSize.width() + 1 + HumSize.width(), kHeaderHeight + kFloorLineHeight + kBarGap +
                                                             3 * (kBarHeight + kBarGap) + kTitleHeight +
                                                             std::max(TempSize.height(), HumSize.height()));
}

int ViewFieldsTop() {
    return kHeaderHeight + kFloorLineHeight + kBarGap + 3 * (kBarHeight + kBarGap) + kTitleHeight;
}

namespace {

// The frame beside the fields: a one-pixel line between them, and the background under a
// shorter one.
void PaintFrameBeside(QPainter& Painter, QSize TempSize, QSize HumSize) {
    const int y = ViewFieldsTop(), humLeft = TempSize.width() + 1;
    Painter.fillRect(TempSize.width(), y, 1, ViewSize(TempSize, HumSize).height() - y, QColor(160, 160, 160));
    if (TempSize.height() < HumSize.height())
        Painter.fillRect(0, y + TempSize.height(), TempSize.width(), HumSize.height() - TempSize.height(),
                         QColor(239, 239, 239));
    if (HumSize.height() < TempSize.height())
        Painter.fillRect(humLeft, y + HumSize.height(), HumSize.width(), TempSize.height() - HumSize.height(),
                         QColor(239, 239, 239));
}

// Everything of the view but the fields' own pixels; the area above the fields is filled.
void PaintFrame(QPainter& Painter, const TViewCaption& Caption, QSize TempSize, QSize HumSize,
                const TCompareCaption* Compare = nullptr) {
    const QSize size = ViewSize(TempSize, HumSize);
    const QColor text(0, 0, 0);
    // Pens and fonts change throughout this function; the save here must be matched by a restore
    // on both ways out.
    Painter.save();
    Painter.fillRect(QRect(0, 0, size.width(), ViewFieldsTop()), QColor(239, 239, 239));

    // Header: the workroom and the time (dimmed on black when the time has no readings).
    const QRect header(0, 0, size.width(), kHeaderHeight);
    Painter.fillRect(header, Caption.HasData ? kInfoBackground : QColor(Qt::black));
    Painter.setPen(Caption.HasData ? text : QColor(128, 128, 128));
    Painter.setFont(ViewFont(19, true));
    QString time = DateTimeToQDateTime(Caption.Time).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    if (Compare)
        time += QStringLiteral(" 对比 ") +
                DateTimeToQDateTime(Compare->Time).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    const bool difference = Compare && Compare->Difference;
    Painter.drawText(header.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, Caption.Workroom);
    Painter.drawText(header.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, time);
    // The count of silent machines appears only when there is data, because otherwise the header
    // is already black and dimmed.
    if (Caption.HasData && Caption.Silent > 0) {
        Painter.setPen(QColor(215, 0, 0));
        Painter.drawText(header, Qt::AlignCenter, SilentText(Caption.Silent));
    }

    // The state of the floor, on the header's colour.
    const QRect floorLine(0, kHeaderHeight, size.width(), kFloorLineHeight);
    Painter.fillRect(floorLine, kInfoBackground);
    Painter.setPen(Caption.Alarm ? QColor(215, 0, 0) : text);
    Painter.setFont(ViewFont(14));
    Painter.drawText(
        floorLine.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
        Painter.fontMetrics().elidedText(Caption.FloorLine, Qt::ElideRight, floorLine.width() - 24));

    // The three colour bars with their end labels.
    Painter.setFont(ViewFont(14));
    Painter.setPen(text);
    int y = kHeaderHeight + kFloorLineHeight + kBarGap;
    // In the same order as the scales in the loop below, since row indexes it; reordering one
    // means reordering the other.
    const double halves[] = {Compare ? Compare->Temp : 0, Compare ? Compare->RH : 0,
                             Compare ? Compare->AbsRH : 0};
    int row = 0;
    for (const TColorScaleDef* scale : {&kTempScale, &kRHScale, &kAbsRHScale}) {
        // In a very narrow view the two label columns would leave nothing or a negative width, so
        // at least one pixel is kept. A view 601 wide gets a bar of 421.
        const int barWidth = std::max(1, size.width() - 2 * kLabelWidth);
        QImage bar(barWidth, kBarHeight, QImage::Format_RGB32);
        // A difference: the same bar for each, from minus to plus its half range.
        QString low = QString::asprintf(scale->LabelFormat, scale->Low).trimmed();
        QString high = QString::asprintf(scale->LabelFormat, scale->High).trimmed();
        if (difference) {
            PaintDifferenceBar(bar);
            const double half = halves[row];
            low = QString::asprintf(scale->LabelFormat, -half).trimmed();
            high = QLatin1Char('+') + QString::asprintf(scale->LabelFormat, half).trimmed();
        } else {
            PaintColorBar(bar, *scale);
        }
        Painter.drawImage(kLabelWidth, y, bar);
        Painter.drawText(QRect(0, y, kLabelWidth - 6, kBarHeight), Qt::AlignVCenter | Qt::AlignRight, low);
        Painter.drawText(QRect(kLabelWidth + barWidth + 6, y, kLabelWidth - 6, kBarHeight),
                         Qt::AlignVCenter | Qt::AlignLeft, high);
        y += kBarHeight + kBarGap;
        ++row;
    }

    // Titles and allowed ranges above the two fields.
    const int humLeft = TempSize.width() + 1;
    // After the three bars y is 66 + 3 x 28 = 150, so the titles end at 174, exactly where
    // ViewFieldsTop puts the fields.
    const QRect tempTitle(0, y, TempSize.width(), kTitleHeight);
    const QRect humTitle(humLeft, y, HumSize.width(), kTitleHeight);
    Painter.setFont(ViewFont(16));
    Painter.drawText(tempTitle, Qt::AlignCenter, Compare ? Compare->TempTitle : QStringLiteral("温度场"));
    Painter.drawText(humTitle, Qt::AlignCenter,
                     Compare            ? Compare->HumTitle
                     : Caption.Relative ? QStringLiteral("相对湿度场")
                                        : QStringLiteral("绝对湿度场"));
    Painter.setFont(ViewFont(13));
    // A difference of two times has no allowed range to write, so it leaves here, with the restore
    // and the frame beside the fields that the normal end also does.
    if (difference) {
        Painter.restore();
        PaintFrameBeside(Painter, TempSize, HumSize);
        return;
    }
    Painter.drawText(tempTitle.adjusted(0, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
                     Compare ? Compare->TempAllowed : kTempAllowedText);
    Painter.drawText(humTitle.adjusted(0, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
                     Compare ? Compare->HumAllowed : kAbsHumAllowedText);
    Painter.restore();
    PaintFrameBeside(Painter, TempSize, HumSize);
}

} // namespace

void PaintViewFrame(QPainter& Painter, const TViewCaption& Caption, QSize TempSize, QSize HumSize,
                    const TCompareCaption* Compare, bool Header) {
    if (Header)
        PaintFrame(Painter, Caption, TempSize, HumSize, Compare);
    else
        PaintFrameBeside(Painter, TempSize, HumSize);
}

void PaintView(QPainter& Painter, const TViewCaption& Caption, const QImage& TempImage,
               const QImage& HumImage, const TCompareCaption* Compare) {
    // The frame goes first; it leaves the panes themselves unpainted, and the images then cover
    // them.
    PaintFrame(Painter, Caption, TempImage.size(), HumImage.size(), Compare);
    Painter.drawImage(0, ViewFieldsTop(), TempImage);
    Painter.drawImage(TempImage.width() + 1, ViewFieldsTop(), HumImage);
}

QImage RenderView(const TViewCaption& Caption, const QImage& TempImage, const QImage& HumImage,
                  const TCompareCaption* Compare) {
    // The picture starts unfilled. Frame, separating line, background under the shorter pane and
    // the two images together cover its whole area, so a gap in the layout would show as random
    // pixels.
    QImage picture(ViewSize(TempImage.size(), HumImage.size()), QImage::Format_RGB32);
    QPainter p(&picture);
    PaintView(p, Caption, TempImage, HumImage, Compare);
    return picture;
}

QImage NewLargeImage(QSize Size) {
    // Four bytes a pixel need no padding at the line ends: 1000 x 500 gives 4000 bytes a line and
    // 2,000,000 in all. Negative sizes count as 0 instead of wrapping to a huge unsigned number.
    const qsizetype lineBytes = 4 * static_cast<qsizetype>(std::max(0, Size.width()));
    const size_t bytes = static_cast<size_t>(lineBytes) * static_cast<size_t>(std::max(0, Size.height()));
    if (bytes == 0)
        return QImage(Size, QImage::Format_RGB32);
    struct TBlock {
        void* Memory;
        size_t Bytes;
    };
    // The record keeps the address and size that FreeLargeBlock needs. The image owns it once
    // built, and Qt calls free with it when the last sharing copy is destroyed. The lambda
    // captures nothing, so that it converts to the plain function pointer QImage takes.
    auto* block = new TBlock{AllocateLargeBlock(bytes), bytes};
    const auto free = [](void* Info) {
        auto* b = static_cast<TBlock*>(Info);
        FreeLargeBlock(b->Memory, b->Bytes);
        delete b;
    };
    QImage image(static_cast<uchar*>(block->Memory), Size.width(), Size.height(), lineBytes,
                 QImage::Format_RGB32, free, block);
    // An image that could not be built holds no data and will not run the cleanup, so the block is
    // given back here.
    if (image.isNull())
        free(block);
    return image;
}

namespace {
// Times are in days, so 1/96 is 15 minutes. Twelve hours would give steps of 7.2 minutes and are
// raised to 15; a hundred hours give steps of one hour. The floor also keeps the step above zero
// when both ends are equal, so the loops below end.
double AnimationStep(TDateTime From, TDateTime To) {
    const double step = (To - From) / 100;
    return step > 1.0 / 96 ? step : 1.0 / 96;
}
} // namespace

std::vector<TDateTime> AnimationFrameTimes(TDateTime From, TDateTime To) {
    std::vector<TDateTime> times;
    if (From > To)
        return times;
    const double step = AnimationStep(From, To);
    TDateTime t = From;
    // The test comes after the first push, so equal ends still give one time, From itself;
    // SavedFrameTimes gives none in that case.
    do {
        times.push_back(t);
        t += step;
    } while (t < To);
    return times;
}

std::vector<TDateTime> SavedFrameTimes(TDateTime From, TDateTime To) {
    std::vector<TDateTime> times;
    if (From > To)
        return times;
    const double step = AnimationStep(From, To);
    constexpr double kHalfMinute = 0.5 / 1440;
    for (int k = 0;; ++k) {
        const TDateTime t = From + k * step;
        // Rounding can leave the last whole step a hair before To, which would add a near copy of
        // the closing frame; the half minute cuts it off. Over twelve hours k runs from 0 to 47,
        // and k = 48 falls on To and ends the loop.
        if (!(t < To - kHalfMinute))
            break;
        times.push_back(t);
    }
    return times;
}

void SavePicture(const QImage& Picture, const QString& FileName) {
    // The PNG is encoded completely before SaveFileSafely is entered, so an exception during
    // encoding comes before the file is touched.
    SaveFileSafely(FileName, EncodePng(Picture));
}

// Fills only FloorLine and Alarm, both from the same measurement, so text and colour cannot
// disagree; the caller sets the other fields of Caption.
TFloorState SetFloorLine(TViewCaption& Caption, TFloorMeter& Meter, const TWorkRoomMachineLayout& Layout) {
    TFloorState state = Meter.Measure(Layout);
    Caption.FloorLine = FloorStateText(state);
    Caption.Alarm = !state.Outside.empty();
    return state;
}

QString SilentText(int Silent) {
    return Silent > 0 ? QStringLiteral("%1 台无读数").arg(Silent) : QString();
}

QString NoPlanText(const QString& Workroom) {
    return QStringLiteral("车间 %1 没有平面布置图").arg(PrintableText(Workroom));
}

QString NoReadingsText(TDateTime Time) {
    return QStringLiteral("%1 前后十分钟内没有温湿度数据")
        .arg(DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

void WritePaneNote(QImage& Image, const QFont& Font, const QColor& Pen, const QString& Text) {
    // A painter cannot be opened on a null image, so there is nothing to write on.
    if (Image.isNull())
        return;
    QPainter p(&Image);
    WritePaneNote(p, Image.rect(), Font, Pen, Text);
}

QString DrawView(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, const TFieldOptions& Options,
                 QImage& TempImage, QImage& HumImage, const QString& Workroom, TDateTime Time) {
    // The note has to come after the fields, whose background would otherwise paint over it.
    DrawFieldImages(Layout, Scales, Options, TempImage, HumImage);
    const QString note = PaneNote(Layout, Workroom, Time);
    if (!note.isEmpty())
        for (QImage* image : {&TempImage, &HumImage})
            WritePaneNote(*image, Options.Font, QGuiApplication::palette().color(QPalette::WindowText), note);
    return note;
}

QString RenderViewInBands(TWorkRoomMachineLayout& Layout, const TColorScales& Scales,
                          const TFieldOptions& Options, const TViewCaption& Caption, QSize TempSize,
                          QSize HumSize, int BandRows,
                          const std::function<void(const QImage& Band, int Rows)>& Take) {
    const QSize size = ViewSize(TempSize, HumSize);
    const int top = ViewFieldsTop();
    const int humLeft = TempSize.width() + 1;
    // At least one row, so that the loop over y0 advances even when BandRows is 0 or less, and no
    // more rows than the picture has.
    QImage band(size.width(), std::max(1, std::min(BandRows, size.height())), QImage::Format_RGB32);
    const bool hasData = Layout.HasData();
    const QString note = PaneNote(Layout, Caption.Workroom, Caption.Time);
    std::pair<std::vector<THint>, std::vector<THint>> hints;
    // Markers are placed once, against the full pane sizes. Placing them per band could shift a
    // box differently in two neighbouring bands and tear it at the seam. With extremes off both
    // lists stay empty and DrawHints draws nothing.
    if (hasData && Options.ShowExtremes)
        hints = Hints(Layout, Options.Font, TempSize, HumSize);
    const std::vector<std::pair<int32_t, int32_t>> hatched = hasData && Options.HatchSilent
                                                                 ? Layout.SilentPairBands()
                                                                 : std::vector<std::pair<int32_t, int32_t>>();
    // The field pixels go where the two images would be; rows of the grids beyond an image are
    // not drawn.
    const int fieldWidth = std::min({Layout.GridWidth, TempSize.width(), HumSize.width()});
    const int fieldHeight = std::min({Layout.GridHeight, TempSize.height(), HumSize.height()});
    const struct {
        QRect Pane;
        const std::vector<THint>* Hints;
    } panes[] = {{QRect(QPoint(0, top), TempSize), &hints.first},
                 {QRect(QPoint(humLeft, top), HumSize), &hints.second}};
    for (int y0 = 0; y0 < size.height(); y0 += band.height()) {
        const int rows = std::min(band.height(), size.height() - y0);
        const QRect rowsRect(0, y0, size.width(), rows);
        // The grid rows of this band, written into it; then the background around them.
        QRect fields;
        if (hasData) {
            // Converts picture rows to grid rows. With top at 174, bands of 64 rows and a field
            // 200 high, the band at 128 covers grid rows 0 to 18 (end excluded) and the next, at
            // 192, rows 18 to 82. A band wholly above or below the field gets from equal to to.
            const int from = std::clamp(y0 - top, 0, fieldHeight),
                      to = std::clamp(y0 + rows - top, 0, fieldHeight);
            if (to > from) {
                // Start of the first grid row within the band: row 174 - 128 = 46 in the first
                // example above, row 0 in the second. The humidity pixels start humLeft pixels of
                // 4 bytes further along the same line.
                uchar* first = band.bits() + (top + from - y0) * band.bytesPerLine();
                fields = PaintFieldRows(Layout, Scales, Options.Relative, Options.MarkAllowed, fieldWidth,
                                        from, to, first, band.bytesPerLine(), first + humLeft * 4,
                                        band.bytesPerLine(), Options.KeepGrids);
            }
        }
        QPainter p(&band);
        // From here on drawing uses the coordinates of the whole picture, so the same frame code
        // serves every band and the clip keeps what belongs to this one.
        p.translate(0, -y0);
        p.setClipRect(rowsRect);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const auto& pane : panes) {
            // The field pixels are already in the band, so they are cut out of the area to be
            // filled. The rectangle from PaintFieldRows is relative to a pane and is moved to each
            // pane in turn.
            const QRegion around =
                QRegion(pane.Pane.intersected(rowsRect)) - QRegion(fields.translated(pane.Pane.topLeft()));
            for (const QRect& r : around)
                p.fillRect(r, Options.Background);
        }
        // Back to normal blending before text and the half transparent hatching are drawn; Source
        // mode would replace the pixels beneath them.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (y0 < top)
            PaintFrame(p, Caption, TempSize, HumSize);
        else
            PaintFrameBeside(p, TempSize, HumSize);
        // Each image's machines, markers and note, as DrawView paints them on the image alone.
        for (const auto& pane : panes) {
            const QRect clip = pane.Pane.intersected(rowsRect);
            if (clip.isEmpty())
                continue;
            p.save();
            // The clip is set before the move to the pane's corner, while coordinates are still
            // those of the picture. It keeps machines, markers and notes from spilling into the
            // other pane or the frame.
            p.setClipRect(clip);
            p.translate(pane.Pane.topLeft());
            HatchSilentPairs(hatched, p, fieldWidth);
            p.setFont(Options.Font);
            p.setBrush(Qt::NoBrush);
            // The visible rows counted from the pane's top, the second one past the last: picture
            // rows 192 to 255 become 18 and 82.
            DrawMachines(p, Layout, clip.top() - top, clip.bottom() + 1 - top);
            DrawHints(p, *pane.Hints, Options.MarkAllowed);
            DrawNoteMarks(p, Layout, Options.Notes, QRect(QPoint(0, 0), pane.Pane.size()));
            if (!note.isEmpty())
                WritePaneNote(p, QRect(QPoint(0, 0), pane.Pane.size()), Options.Font,
                              QGuiApplication::palette().color(QPalette::WindowText), note);
            p.restore();
        }
        // Painting is finished before the band is handed out. The same image is then reused, so
        // Take has to consume its rows before returning; rows past the given count still hold the
        // previous band.
        p.end();
        Take(band, rows);
    }
    return note;
}
