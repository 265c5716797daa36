/*
 * Checks mail and web addresses by their text alone, and shortens a web hook for display.
 */
#include "support/contact_address.h"

#include <QRegularExpression>
#include <QUrl>

bool IsMailAddress(const QString& Address) {
    static const QRegularExpression form(
        QStringLiteral("^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    return Address.size() <= 254 && form.match(Address).hasMatch();
}

bool IsHookUrl(const QString& Url) {
    for (const QChar c : Url)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return false;
    const QUrl url(Url, QUrl::StrictMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() && Url.size() <= 2000;
}

QString HookWithoutKey(const QString& Hook) {
    if (Hook.isEmpty())
        return QString();
    const QUrl url(Hook);
    // Asks the unadjusted url about the query, since the adjusted copy has lost it.
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString() +
           (url.hasQuery() ? QStringLiteral("?…") : QString());
}
