#pragma once
// The text layer of the PDFs the program writes (the shift report, the printed view): what a
// reader copies, searches or extracts must be the text drawn.
//
// Two things stand in the way with the plant's fonts. The CJK font's Latin text, shaped for a
// language other than Chinese or Japanese (a system in English, or none), takes alternate
// figures that its character map does not list, so the PDF has no text for them ("BF3107"
// extracts as "BF"): the pages' text is not shaped where it needs no shaping. And Qt's PDF
// writer names each glyph by the lowest code point the font maps to it, which for many
// ideographs is a radical that looks the same (车 becomes ⻋ U+2ECB, 高 becomes ⾼) and for "～"
// the wave dash "〜": MendPdfTextMaps writes those entries again as the character drawn.

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QString>

// The font of a PDF page's text, PixelSize pixels high: the view's, taking its glyphs from the
// character map wherever the script allows (Latin, digits and Han need no shaping).
QFont PdfFont(int PixelSize, bool Bold = false);

// Rewrites, in place and at the same length, the entries of Pdf's character maps (its
// /ToUnicode streams, as Qt writes them: uncompressed) that name a CJK radical or the wave dash
// for a glyph that is also an ideograph's or the full-width tilde's in the CJK font. Returns how
// many entries it changed.
int MendPdfTextMaps(QByteArray& Pdf);

// What a PDF says of itself: in its document information and in its XMP metadata, so that an
// archive, a search or a screen reader finds the title, who made it, what it is and its language.
struct TPdfInfo {
    QString Title;
    QString Author = QStringLiteral("zudazu");
    QString Subject;
    QString Language = QStringLiteral("zh-CN");
    QDateTime Created; // UTC
};
// The XMP packet of Info, for QPdfWriter::setDocumentXmpMetadata.
QByteArray PdfXmp(const TPdfInfo& Info);
// Adds the author and subject to Pdf's document information and the language to its catalog
// (Qt's writer has neither), moving the cross-reference table's offsets along. False, and Pdf
// unchanged, for a file not laid out as Qt writes one.
bool AddPdfDocumentInfo(QByteArray& Pdf, const TPdfInfo& Info);
