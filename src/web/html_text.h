#pragma once
// Text of the plant's tables (workroom names, machine numbers, notes, error messages) written
// into the web view's pages: escaped here and nowhere else, so that no table text becomes markup,
// an attribute's end or a script.

#include <QByteArray>
#include <QString>

// Text as HTML character data or a quoted attribute's value: & < > " ' escaped, and every
// control character but tab and line feed (and a lone surrogate) left out.
QString Html(const QString& Text);
// Text as one component of a URL's query: UTF-8, everything but letters, digits and "-._~"
// percent-encoded.
QString UrlPart(const QString& Text);
// Text as a JSON string literal with its quotes; "<", ">" and "&" written as \u escapes too, so
// that the literal can stand inside a page's data block.
QString JsonString(const QString& Text);
