#pragma once
// The headless render for reports and scripts, in the same executable:
//
//   zudazu --render=OUT.png --workroom=NAME --time="yyyy-mm-dd hh:nn" [--size=WxH] [--absolute]
//          [--mark] [--hatch-silent] [--csv=OUT.csv] [--machines=MACHINES.csv] [--to="yyyy-mm-dd hh:nn"]
//          [--compare="yyyy-mm-dd hh:nn" [--compare-mode=difference|temperature|humidity]]
//   zudazu --render=OUT.png --history=MACHINE --time="yyyy-mm-dd hh:nn" [--span=8h|24h|7d]
//          [--to="yyyy-mm-dd hh:nn"] [--size=WxH]
//
// Draws the view the window's "保存图片…" saves (the workroom and time, the colour bars, both
// field images with machines and extreme markers) through the view renderer, with no window,
// into OUT.png; optionally writes every grid cell to a CSV file, and prints the six extreme
// machines. With --to it draws the animation's frames from --time to --to instead and writes
// OUT as an animated GIF. --machines writes the table of the machines with their values.
// --compare draws the comparison of --time with that time (their difference, or one field of
// both side by side) and prints the machines that changed most. --history charts one machine
// (named by its number alone) over the span around --time, or from --time to --to, and prints
// its minimum, average and maximum. Runs on the offscreen platform, without a display.

#include <QByteArray>
#include <QStringList>

// The first line of the CSV file: the columns' names.
QByteArray CsvHeader();

// True when the command line asks for a render (checked before the application object exists).
bool IsRenderCommandLine(int Argc, char** Argv);

// Runs the render; returns the process exit code (non-zero with a message on standard error).
int RunHeadlessRender(const QStringList& Arguments);
