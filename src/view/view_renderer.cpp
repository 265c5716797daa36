#include "view/view_renderer.h"

#include "model/work_room_layout.h"
#include "support/large_block.h"
#include "support/safe_save.h"
#include "view/field_renderer.h"
#include "view/png_writer.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kBarHeight = 24;
constexpr int kBarGap = 4;
constexpr int kTitleHeight = 24;
constexpr int kLabelWidth = 90;

} // namespace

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
    if (Inside.isEmpty()) {
        Image.fill(Colour);
        return;
    }
    QPainter p(&Image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int w = Image.width(), h = Image.height();
    if (Inside.right() + 1 < w)
        p.fillRect(QRect(Inside.right() + 1, 0, w - Inside.right() - 1, std::min(h, Inside.bottom() + 1)),
                   Colour);
    if (Inside.bottom() + 1 < h)
        p.fillRect(QRect(0, Inside.bottom() + 1, w, h - Inside.bottom() - 1), Colour);
}
} // namespace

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
    for (QImage* img : {&TempImage, &HumImage}) {
        QPainter painter(img);
        painter.setFont(Options.Font);
        painter.setBrush(Qt::NoBrush);
        Layout.DrawMachines(painter);
    }
    if (hasData && Options.ShowExtremes) {
        // The markers of one image never cover each other: each takes the first place, moving
        // its box down or up by whole box heights, that is free and inside the image. On the
        // green of the allowed region each box gets a white frame.
        const auto place = [&](QImage& Image,
                               const std::vector<std::tuple<TMachinePos, QString, bool>>& Hints) {
            QPainter p(&Image);
            p.setFont(Options.Font);
            std::vector<QRect> taken;
            for (const auto& [pos, caption, max] : Hints) {
                const QRect base = Layout.HintRect(pos, p, caption);
                int shift = 0;
                for (int k = 0; k < 12; ++k) {
                    const int candidate = (k % 2 == 1 ? 1 : -1) * ((k + 1) / 2) * (base.height() + 2);
                    const QRect r = base.translated(0, candidate);
                    const bool free = std::none_of(taken.begin(), taken.end(), [&](const QRect& t) {
                        return t.intersects(r.adjusted(-1, -1, 1, 1));
                    });
                    if (free && (Image.rect().contains(r) || k == 11)) {
                        shift = candidate;
                        break;
                    }
                }
                if (max)
                    Layout.DrawMaxHint(pos, p, caption, shift);
                else
                    Layout.DrawMinHint(pos, p, caption, shift);
                const QRect box = base.translated(0, shift);
                taken.push_back(box);
                if (Options.MarkAllowed) {
                    p.save();
                    p.setBrush(Qt::NoBrush);
                    p.setPen(Qt::white);
                    p.drawRect(box.adjusted(-1, -1, 0, 0));
                    p.restore();
                }
            }
        };
        place(TempImage, {{Layout.GetMinTempPos(), QStringLiteral("最低温度点"), false},
                          {Layout.GetMaxTempPos(), QStringLiteral("最高温度点"), true}});
        place(HumImage, {{Layout.GetMinRHPos(), QStringLiteral("最低相对湿度点"), false},
                         {Layout.GetMaxRHPos(), QStringLiteral("最高相对湿度点"), true},
                         {Layout.GetMinAbsHumPos(), QStringLiteral("最低绝对湿度点"), false},
                         {Layout.GetMaxAbsHumPos(), QStringLiteral("最高绝对湿度点"), true}});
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
    const int x =
        static_cast<int>(std::nearbyint(w * (Scale.Optimum - Scale.Low) / (Scale.High - Scale.Low)));
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawLine(x, 0, x, h);
}

QSize ViewSize(QSize TempSize, QSize HumSize) {
    return QSize(TempSize.width() + 1 + HumSize.width(), kHeaderHeight + kBarGap +
                                                             3 * (kBarHeight + kBarGap) + kTitleHeight +
                                                             std::max(TempSize.height(), HumSize.height()));
}

namespace {

int FieldsTop() {
    return kHeaderHeight + kBarGap + 3 * (kBarHeight + kBarGap) + kTitleHeight;
}

// Everything of the view but the fields' own pixels; the area above the fields is filled.
void PaintFrame(QPainter& Painter, const TViewCaption& Caption, QSize TempSize, QSize HumSize) {
    const QSize size = ViewSize(TempSize, HumSize);
    const QColor text(0, 0, 0);
    Painter.save();
    Painter.fillRect(QRect(0, 0, size.width(), FieldsTop()), QColor(239, 239, 239));

    // Header: the workroom and the time (dimmed on black when the time has no readings).
    const QRect header(0, 0, size.width(), kHeaderHeight);
    Painter.fillRect(header, Caption.HasData ? kInfoBackground : QColor(Qt::black));
    Painter.setPen(Caption.HasData ? text : QColor(128, 128, 128));
    Painter.setFont(ViewFont(19, true));
    const QString time = DateTimeToQDateTime(Caption.Time).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    Painter.drawText(header.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, Caption.Workroom);
    Painter.drawText(header.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight, time);

    // The three colour bars with their end labels.
    Painter.setFont(ViewFont(14));
    Painter.setPen(text);
    int y = kHeaderHeight + kBarGap;
    for (const TColorScaleDef* scale : {&kTempScale, &kRHScale, &kAbsRHScale}) {
        const int barWidth = std::max(1, size.width() - 2 * kLabelWidth);
        QImage bar(barWidth, kBarHeight, QImage::Format_RGB32);
        PaintColorBar(bar, *scale);
        Painter.drawImage(kLabelWidth, y, bar);
        Painter.drawText(QRect(0, y, kLabelWidth - 6, kBarHeight), Qt::AlignVCenter | Qt::AlignRight,
                         QString::asprintf(scale->LabelFormat, scale->Low).trimmed());
        Painter.drawText(QRect(kLabelWidth + barWidth + 6, y, kLabelWidth - 6, kBarHeight),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         QString::asprintf(scale->LabelFormat, scale->High).trimmed());
        y += kBarHeight + kBarGap;
    }

    // Titles and allowed ranges above the two fields.
    const int humLeft = TempSize.width() + 1;
    const QRect tempTitle(0, y, TempSize.width(), kTitleHeight);
    const QRect humTitle(humLeft, y, HumSize.width(), kTitleHeight);
    Painter.setFont(ViewFont(16));
    Painter.drawText(tempTitle, Qt::AlignCenter, QStringLiteral("温度场"));
    Painter.drawText(humTitle, Qt::AlignCenter,
                     Caption.Relative ? QStringLiteral("相对湿度场") : QStringLiteral("绝对湿度场"));
    Painter.setFont(ViewFont(13));
    Painter.drawText(tempTitle.adjusted(0, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("容许范围：25℃~35℃"));
    Painter.drawText(humTitle.adjusted(0, 0, -6, 0), Qt::AlignVCenter | Qt::AlignRight,
                     QStringLiteral("容许范围：16.1g/ml~21.7g/ml"));
    y += kTitleHeight;

    // A one-pixel line between the fields, and the background under a shorter one.
    Painter.fillRect(TempSize.width(), y, 1, size.height() - y, QColor(160, 160, 160));
    if (TempSize.height() < HumSize.height())
        Painter.fillRect(0, y + TempSize.height(), TempSize.width(), HumSize.height() - TempSize.height(),
                         QColor(239, 239, 239));
    if (HumSize.height() < TempSize.height())
        Painter.fillRect(humLeft, y + HumSize.height(), HumSize.width(), TempSize.height() - HumSize.height(),
                         QColor(239, 239, 239));
    Painter.restore();
}

} // namespace

void PaintView(QPainter& Painter, const TViewCaption& Caption, const QImage& TempImage,
               const QImage& HumImage) {
    PaintFrame(Painter, Caption, TempImage.size(), HumImage.size());
    Painter.drawImage(0, FieldsTop(), TempImage);
    Painter.drawImage(TempImage.width() + 1, FieldsTop(), HumImage);
}

QImage RenderView(const TViewCaption& Caption, const QImage& TempImage, const QImage& HumImage) {
    QImage picture(ViewSize(TempImage.size(), HumImage.size()), QImage::Format_RGB32);
    QPainter p(&picture);
    PaintView(p, Caption, TempImage, HumImage);
    return picture;
}

QImage NewLargeImage(QSize Size) {
    const qsizetype lineBytes = 4 * static_cast<qsizetype>(std::max(0, Size.width()));
    const size_t bytes = static_cast<size_t>(lineBytes) * static_cast<size_t>(std::max(0, Size.height()));
    if (bytes == 0)
        return QImage(Size, QImage::Format_RGB32);
    struct TBlock {
        void* Memory;
        size_t Bytes;
    };
    auto* block = new TBlock{AllocateLargeBlock(bytes), bytes};
    const auto free = [](void* Info) {
        auto* b = static_cast<TBlock*>(Info);
        FreeLargeBlock(b->Memory, b->Bytes);
        delete b;
    };
    QImage image(static_cast<uchar*>(block->Memory), Size.width(), Size.height(), lineBytes,
                 QImage::Format_RGB32, free, block);
    if (image.isNull())
        free(block);
    return image;
}

QImage NewViewPicture(QSize TempSize, QSize HumSize, QImage& TempImage, QImage& HumImage) {
    // A large block: every pixel is painted next, and a 4K view is 127 MB.
    QImage picture = NewLargeImage(ViewSize(TempSize, HumSize));
    uchar* bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    uchar* fields = bits + FieldsTop() * stride;
    TempImage = QImage(fields, TempSize.width(), TempSize.height(), stride, QImage::Format_RGB32);
    HumImage = QImage(fields + (TempSize.width() + 1) * 4, HumSize.width(), HumSize.height(), stride,
                      QImage::Format_RGB32);
    return picture;
}

void PaintViewAround(QImage& Picture, const TViewCaption& Caption, QSize TempSize, QSize HumSize) {
    QPainter p(&Picture);
    PaintFrame(p, Caption, TempSize, HumSize);
}

std::vector<TDateTime> AnimationFrameTimes(TDateTime From, TDateTime To) {
    std::vector<TDateTime> times;
    if (From > To)
        return times;
    double step = (To - From) / 100;
    if (!(step > 1.0 / 96))
        step = 1.0 / 96;
    TDateTime t = From;
    do {
        times.push_back(t);
        t += step;
    } while (t < To);
    return times;
}

void SavePicture(const QImage& Picture, const QString& FileName) {
    SaveFileSafely(FileName, EncodePng(Picture));
}

void SavePicture(QImage&& Picture, const QString& FileName) {
    QImage picture = std::move(Picture);
    SaveFileSafely(FileName, EncodePngInPlace(picture));
}

QString NoPlanText(const QString& Workroom) {
    return QStringLiteral("车间 %1 没有平面布置图").arg(Workroom);
}

QString NoReadingsText(TDateTime Time) {
    return QStringLiteral("%1 前后十分钟内没有温湿度数据")
        .arg(DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

void WritePaneNote(QImage& Image, const QFont& Font, const QColor& Pen, const QString& Text) {
    if (Image.isNull())
        return;
    QPainter p(&Image);
    p.setFont(Font);
    const QRect box = p.fontMetrics().boundingRect(Image.rect(), Qt::AlignCenter | Qt::TextWordWrap, Text);
    p.fillRect(box.adjusted(-8, -4, 8, 4), kInfoBackground);
    p.setPen(Pen);
    p.drawText(Image.rect(), Qt::AlignCenter | Qt::TextWordWrap, Text);
}

QString DrawView(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, const TFieldOptions& Options,
                 QImage& TempImage, QImage& HumImage, const QString& Workroom, TDateTime Time) {
    DrawFieldImages(Layout, Scales, Options, TempImage, HumImage);
    const QString note = Layout.MachineCount == 0 ? NoPlanText(Workroom)
                         : !Layout.HasData()      ? NoReadingsText(Time)
                                                  : QString();
    if (!note.isEmpty())
        for (QImage* image : {&TempImage, &HumImage})
            WritePaneNote(*image, Options.Font, QGuiApplication::palette().color(QPalette::WindowText), note);
    return note;
}
