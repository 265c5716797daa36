/*
 * Keeps Qt from reading text as markup: labels are switched to the plain format, while tooltips,
 * which have no such setting, are escaped when they look like rich text.
 */
#include "support/plain_text.h"

#include "support/printable_text.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidget>

void MakePlainLabel(QLabel* Label) {
    Label->setTextFormat(Qt::PlainText);
}

QString PlainLine(const QString& Text) {
    return PrintableText(Text);
}

void SetPlainText(QLabel* Label, const QString& Text, bool OneLine) {
    // Set before the text, so that the new text is not first taken in under automatic detection.
    MakePlainLabel(Label);
    Label->setText(OneLine ? PlainLine(Text) : Text);
}

QString PlainToolTip(const QString& Text) {
    // Qt decides by this very test whether a tooltip is rich text.
    if (!Qt::mightBeRichText(Text))
        return Text;
    return QStringLiteral("<p style='white-space:pre'>") + Text.toHtmlEscaped() + QStringLiteral("</p>");
}

void SetPlainToolTip(QWidget* Widget, const QString& Text) {
    Widget->setToolTip(PlainToolTip(Text));
}
