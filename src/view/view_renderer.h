#pragma once
// The picture a user looks at, apart from any window: the two field images (pixels, machines,
// extreme markers) drawn from a workroom's layout model, and the whole view composed from them
// on any QPainter: a header with the workroom and the time, the three colour bars with their
// end labels and optimum marks, the two fields with their titles and allowed-range captions.
// The window shows its fields through it; the saved picture and the command-line render are it.

#include "model/note_mark.h"
#include "support/date_time.h"
#include "view/color_scale.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class TWorkRoomMachineLayout;
struct TMachinePos;

// The allowed ranges as the titles of the fields write them.
inline const QString kTempAllowedText = QStringLiteral("容许范围：25℃~35℃");
inline const QString kAbsHumAllowedText = QStringLiteral("容许范围：16.1g/ml~21.7g/ml");

// Background of information labels and notes (the system's tooltip colour on Windows).
inline const QColor kInfoBackground(255, 255, 225);
// A note's pin on the floor (and its span on a history chart), and the ink of its outlines.
inline const QColor kNotePin(255, 170, 0);
inline const QColor kNoteInk(90, 60, 0);

// The program's face at a pixel size: "微软雅黑" where it is installed, Noto Sans CJK otherwise.
QFont ViewFont(int PixelSize, bool Bold = false);

// How the fields are drawn.
struct TFieldOptions {
    bool Relative = true;      // the humidity field shows relative (else absolute) humidity
    bool MarkAllowed = false;  // the allowed region painted green
    bool ShowExtremes = true;  // the six extreme markers
    bool HatchSilent = false;  // the rows around pairs without any reading of their own hatched
    bool KeepGrids = true;     // grids left unwritten are written as the fields are painted
                               // (the read-out and the CSV read them); false: never touched
    QColor Background;         // where no cell is drawn
    QFont Font = ViewFont(16); // machine names and markers
    // The notes of the drawn time, pinned over the fields (on top of everything else).
    std::vector<TNoteMark> Notes;
};

// Draws both field images, each filled first with the background: when Layout holds readings,
// every grid cell as one pixel through Scales; then the machines; then, with readings and
// ShowExtremes, the six extreme markers. The images keep their sizes; the grid covers
// Layout.GridWidth x GridHeight of each. Grids the layout left unwritten are made in the same
// sweep as the pixels (see PaintFieldPixels and Options.KeepGrids).
void DrawFieldImages(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, const TFieldOptions& Options,
                     QImage& TempImage, QImage& HumImage);

// The first line of an extreme marker: what it marks and the machine ("最高温度点 BF3032").
QString HintCaption(const QString& What, const TMachinePos& Pos);

// What an empty pane says: the workroom has no floor plan, or no readings around Time.
QString NoPlanText(const QString& Workroom);
QString NoReadingsText(TDateTime Time);
// Writes Text in the middle of Image, on a light box, in Font and Pen.
void WritePaneNote(QImage& Image, const QFont& Font, const QColor& Pen, const QString& Text);

// The drawing behind every picture of the program (window, saved view, render, animation
// frames): both field images of Layout as loaded for Time (DrawFieldImages), and, when they
// show no fields, the note of what is missing written in their middle. Returns that note
// (empty when the fields are drawn).
QString DrawView(TWorkRoomMachineLayout& Layout, const TColorScales& Scales, const TFieldOptions& Options,
                 QImage& TempImage, QImage& HumImage, const QString& Workroom, TDateTime Time);

// A colour bar: Scale's gradient from its low to its high colour across the image, and the
// optimum as a dashed line that inverts what lies under it.
void PaintColorBar(QImage& Bar, const TColorScaleDef& Scale);

// What the header of the whole view says.
struct TViewCaption {
    QString Workroom;
    TDateTime Time = 0;
    bool HasData = true; // false: the time is shown dimmed on black, as the window shows it
    bool Relative = true;
    int Silent = 0; // machines without a reading: counted in the header ("5 台无读数")
    // The line under the header: the state of the floor ("容许区域 88%　超限：…", FloorStateText),
    // in red when Alarm; empty leaves the line blank.
    QString FloorLine = QString();
    bool Alarm = false;
};

// The floor line of a drawing: FloorStateText of Layout as loaded, Alarm when a machine is
// outside the allowed region. Returns the state measured.
class TFloorMeter;
struct TFloorState;
TFloorState SetFloorLine(TViewCaption& Caption, TFloorMeter& Meter, const TWorkRoomMachineLayout& Layout);

// What the header says more in a comparison with another time: the header names both times,
// the titles say what each pane shows, and a difference shows its diverging scales (their half
// ranges) on the bars.
struct TCompareCaption {
    TDateTime Time = 0;
    QString TempTitle, HumTitle;
    QString TempAllowed, HumAllowed; // the allowed ranges written beside the titles
    bool Difference = false;
    double Temp = 0, RH = 0, AbsRH = 0;
};

// What the header says of the machines without a reading; empty for none.
QString SilentText(int Silent);

// The whole view for field images of these sizes.
QSize ViewSize(QSize TempSize, QSize HumSize);
// Where the fields start in the view, from its top: the temperature field's left edge is the
// view's, the humidity field's one pixel right of the temperature field.
int ViewFieldsTop();
// Paints the whole view with its top left corner at the painter's origin.
void PaintView(QPainter& Painter, const TViewCaption& Caption, const QImage& TempImage,
               const QImage& HumImage, const TCompareCaption* Compare = nullptr);
QImage RenderView(const TViewCaption& Caption, const QImage& TempImage, const QImage& HumImage,
                  const TCompareCaption* Compare = nullptr);

// A Format_RGB32 picture of Size whose memory is a large block (support/large_block.h): left
// unfilled, and given back when its last copy goes.
QImage NewLargeImage(QSize Size);

// The whole view of RenderView over the field images of DrawView, drawn band by band: each
// band of BandRows rows of the picture (fewer at the bottom) is handed to Take as the first Rows
// rows of Band, top to bottom, pixel for pixel as the whole picture holds them. For pictures
// that are only written out: nothing of the picture's size is ever held. Returns DrawView's
// note.
QString RenderViewInBands(TWorkRoomMachineLayout& Layout, const TColorScales& Scales,
                          const TFieldOptions& Options, const TViewCaption& Caption, QSize TempSize,
                          QSize HumSize, int BandRows,
                          const std::function<void(const QImage& Band, int Rows)>& Take);

// For drawings composed band by band over the view's frame (RenderViewInBands, a comparison's):
// the frame's part over a band, Painter translated to the band and clipped to it: with Header,
// everything above the fields (header, floor line, bars, titles; a comparison's words when
// Compare is given), else the line between the panes and the background under a shorter one.
void PaintViewFrame(QPainter& Painter, const TViewCaption& Caption, QSize TempSize, QSize HumSize,
                    const TCompareCaption* Compare, bool Header);
// The note of an empty pane written in the middle of Pane, as on an image.
void WritePaneNote(QPainter& Painter, const QRect& Pane, const QFont& Font, const QColor& Pen,
                   const QString& Text);

// The times of an animation's frames from From to To: a hundredth of the range apart, but at
// least a quarter of an hour, while before To; none when From is after To. The animation ends
// with a drawing at To after them.
std::vector<TDateTime> AnimationFrameTimes(TDateTime From, TDateTime To);
// The same steps for a saved animation, each counted from From in whole steps (From + k x step),
// so that no sum drifts: only the times more than half a minute before To, which follows them
// as the last frame. A twelve-hour range has 48 of them, and 49 frames with To.
std::vector<TDateTime> SavedFrameTimes(TDateTime From, TDateTime To);

// Writes Picture as a PNG to FileName through a new file renamed over the old one only when
// complete (see TSafeSave): a full disk keeps the old picture and raises Exception saying so.
void SavePicture(const QImage& Picture, const QString& FileName);
