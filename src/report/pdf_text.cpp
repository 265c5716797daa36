#include "report/pdf_text.h"

#include "view/view_renderer.h"

#include <QHash>
#include <QRawFont>

#include <algorithm>
#include <vector>

#include <mutex>

namespace {

// The look-alike code points Qt's map may take for a glyph, and what the pages draw with it
// (the figure dash for the en dash of a span).
bool LookAlike(char16_t C) {
    return (C >= 0x2E80 && C <= 0x2EFF) || (C >= 0x2F00 && C <= 0x2FDF) || C == 0x301C || C == 0x2012;
}

// For each look-alike that the CJK font draws with the glyph of an ideograph (or of "～"), that
// character; made once.
const QHash<char16_t, char16_t>& Replacements() {
    static std::once_flag once;
    static QHash<char16_t, char16_t> table;
    std::call_once(once, [] {
        const QRawFont raw = QRawFont::fromFont(ViewFont(16));
        if (!raw.isValid())
            return;
        const auto glyphs = [&raw](char16_t First, char16_t Last) {
            QString text;
            for (char16_t c = First; c <= Last; ++c)
                text += QChar(c);
            return raw.glyphIndexesForString(text);
        };
        // The ideographs' glyphs, the first ideograph of each.
        QHash<quint32, char16_t> ideograph;
        const QList<quint32> unified = glyphs(0x4E00, 0x9FFF);
        for (qsizetype i = unified.size(); i-- > 0;)
            if (unified[i] != 0)
                ideograph[unified[i]] = static_cast<char16_t>(0x4E00 + i);
        for (const auto& [first, last] : {std::pair<char16_t, char16_t>{0x2E80, 0x2EFF}, {0x2F00, 0x2FDF}}) {
            const QList<quint32> radicals = glyphs(first, last);
            for (qsizetype i = 0; i < radicals.size(); ++i)
                if (radicals[i] != 0 && ideograph.contains(radicals[i]))
                    table.insert(static_cast<char16_t>(first + i), ideograph.value(radicals[i]));
        }
        const QList<quint32> dashes = raw.glyphIndexesForString(QStringLiteral("\u301C\uFF5E"));
        if (dashes.size() == 2 && dashes[0] != 0 && dashes[0] == dashes[1])
            table.insert(0x301C, 0xFF5E);
        // A span's "–" (a note's "14:00–16:00"), which the font draws with the figure dash's glyph.
        const QList<quint32> spans = raw.glyphIndexesForString(QStringLiteral("\u2012\u2013"));
        if (spans.size() == 2 && spans[0] != 0 && spans[0] == spans[1])
            table.insert(0x2012, 0x2013);
    });
    return table;
}

// The bytes of the stream of object Number, or an empty range.
std::pair<qsizetype, qsizetype> StreamOf(const QByteArray& Pdf, const QByteArray& Number) {
    const qsizetype object = Pdf.indexOf(QByteArray("\n" + Number + " 0 obj"));
    if (object < 0)
        return {0, 0};
    const qsizetype dictEnd = Pdf.indexOf("stream\n", object);
    const qsizetype end = Pdf.indexOf("endstream", dictEnd);
    // Only a stream as Qt writes a character map: not compressed.
    if (dictEnd < 0 || end < 0 || Pdf.mid(object, dictEnd - object).contains("/Filter"))
        return {0, 0};
    return {dictEnd + 7, end};
}

QByteArray Hex(char16_t C) {
    return QByteArray::number(static_cast<uint>(C), 16).toUpper().rightJustified(4, '0');
}

} // namespace

QFont PdfFont(int PixelSize, bool Bold) {
    QFont font = ViewFont(PixelSize, Bold);
    // Text that needs no shaping (Latin, digits, Han) takes its glyphs from the character map:
    // no alternate that a page's text layer could not name.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

int MendPdfTextMaps(QByteArray& Pdf) {
    const QHash<char16_t, char16_t>& table = Replacements();
    if (table.isEmpty())
        return 0;
    int changed = 0;
    static const QByteArray key = "/ToUnicode ";
    QList<QByteArray> seen;
    for (qsizetype at = Pdf.indexOf(key); at >= 0; at = Pdf.indexOf(key, at + key.size())) {
        const QByteArray number = Pdf.mid(at + key.size(), 12).split(' ').value(0);
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.append(number);
        const auto [from, to] = StreamOf(Pdf, number);
        // Each line of a range: "<first> <last> [<code> <code> ...]", or "<first> <last> <code>"
        // for codes that run on with the glyphs (those stay: one entry cannot be changed alone).
        for (qsizetype line = from; line < to;) {
            qsizetype end = Pdf.indexOf('\n', line);
            if (end < 0 || end > to)
                end = to;
            const qsizetype open = Pdf.indexOf('[', line);
            if (open >= 0 && open < end)
                for (qsizetype at = Pdf.indexOf('<', open); at >= 0 && at + 5 < end;
                     at = Pdf.indexOf('<', at + 6)) {
                    bool ok = false;
                    const auto code = static_cast<char16_t>(Pdf.mid(at + 1, 4).toUInt(&ok, 16));
                    if (ok && Pdf.at(at + 5) == '>' && LookAlike(code) && table.contains(code)) {
                        Pdf.replace(at + 1, 4, Hex(table.value(code)));
                        ++changed;
                    }
                }
            line = end + 1;
        }
    }
    return changed;
}

namespace {

// Text as a PDF string: UTF-16BE with its byte-order mark, in hex.
QByteArray PdfText(const QString& Text) {
    QByteArray hex = "<FEFF";
    for (const QChar c : Text)
        hex += QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
    return hex + '>';
}

// The dictionary of object Number: where its "<<" ends, or -1.
qsizetype DictionaryStart(const QByteArray& Pdf, int Number) {
    const QByteArray head = QByteArray::number(Number) + " 0 obj\n<<";
    qsizetype at = Pdf.startsWith(head) ? 0 : Pdf.indexOf(QByteArray("\n" + head));
    if (at < 0)
        return -1;
    return Pdf.indexOf("<<", at) + 2;
}

int TrailerReference(const QByteArray& Pdf, const char* Key) {
    const qsizetype trailer = Pdf.lastIndexOf("trailer");
    const qsizetype at = trailer < 0 ? -1 : Pdf.indexOf(Key, trailer);
    if (at < 0)
        return -1;
    bool ok = false;
    const int number = Pdf.mid(at + qstrlen(Key)).trimmed().split(' ').value(0).toInt(&ok);
    return ok ? number : -1;
}

} // namespace

QByteArray PdfXmp(const TPdfInfo& Info) {
    const QString created = Info.Created.toUTC().toString(Qt::ISODate);
    const auto esc = [](const QString& Text) { return Text.toHtmlEscaped(); };
    return QStringLiteral(
               "<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
               "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>\n"
               "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>\n"
               "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>\n"
               "<dc:description><rdf:Alt><rdf:li "
               "xml:lang='x-default'>%3</rdf:li></rdf:Alt></dc:description>\n"
               "<dc:language><rdf:Bag><rdf:li>%4</rdf:li></rdf:Bag></dc:language>\n"
               "<xmp:CreateDate>%5</xmp:CreateDate>\n"
               "<xmp:CreatorTool>%2</xmp:CreatorTool>\n"
               "<pdf:Producer>Qt %6</pdf:Producer>\n"
               "</rdf:Description>\n"
               "</rdf:RDF>\n"
               "</x:xmpmeta>\n"
               "<?xpacket end='w'?>")
        .arg(esc(Info.Title), esc(Info.Author), esc(Info.Subject), esc(Info.Language), created,
             QString::fromLatin1(qVersion()))
        .toUtf8();
}

bool AddPdfDocumentInfo(QByteArray& Pdf, const TPdfInfo& Info) {
    const qsizetype info = DictionaryStart(Pdf, TrailerReference(Pdf, "/Info"));
    const qsizetype catalog = DictionaryStart(Pdf, TrailerReference(Pdf, "/Root"));
    const qsizetype xref = Pdf.lastIndexOf("\nxref\n");
    const qsizetype startxref = Pdf.lastIndexOf("startxref\n");
    if (info < 2 || catalog < 2 || xref < 0 || startxref < xref)
        return false;
    // The insertions, latest first, so that the earlier places stay where they are.
    std::vector<std::pair<qsizetype, QByteArray>> inserts = {
        {info, "\n/Author " + PdfText(Info.Author) + "\n/Subject " + PdfText(Info.Subject)},
        {catalog, "\n/Lang " + PdfText(Info.Language)}};
    std::sort(inserts.begin(), inserts.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    const auto shift = [&inserts](qsizetype Offset) {
        qsizetype by = 0;
        for (const auto& [at, bytes] : inserts)
            if (at <= Offset)
                by += bytes.size();
        return by;
    };
    // The cross-reference table: "xref", "0 N", then N entries of 20 bytes "oooooooooo ggggg n \n".
    QByteArray out = Pdf;
    const qsizetype header = out.indexOf('\n', xref + 6);
    const QList<QByteArray> range = out.mid(xref + 6, header - xref - 6).split(' ');
    if (header < 0 || range.size() != 2)
        return false;
    const int count = range[1].trimmed().toInt();
    for (int k = 0; k < count; ++k) {
        const qsizetype entry = header + 1 + 20 * qsizetype(k);
        if (entry + 20 > out.size() || out.at(entry + 17) != 'n')
            continue; // the free head of the list, or a free entry
        bool ok = false;
        const qsizetype offset = out.mid(entry, 10).toLongLong(&ok);
        if (!ok)
            return false;
        out.replace(entry, 10, QByteArray::number(offset + shift(offset)).rightJustified(10, '0'));
    }
    const qsizetype valueAt = startxref + 10;
    const qsizetype valueEnd = out.indexOf('\n', valueAt);
    bool ok = false;
    const qsizetype xrefOffset = out.mid(valueAt, valueEnd - valueAt).trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    out.replace(valueAt, valueEnd - valueAt,
                QByteArray(QByteArray::number(xrefOffset + shift(xrefOffset)) + ' '));
    for (const auto& [at, bytes] : inserts)
        out.insert(at, bytes);
    Pdf = out;
    return true;
}
