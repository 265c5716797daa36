#pragma once
// The plant service's messages on their way out: a mail over SMTP and a web hook's POST, through
// libcurl, each with bounded waits. TLS certificates are checked unless a setting says
// otherwise; nothing but the protocols of the channel is spoken, and no redirect is followed.

#include "support/contact_address.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

// How the mail server is reached: STARTTLS on a plain port (587, the default), TLS from the
// first byte (465), or no encryption at all (a relay on the same machine; logged as such).
enum class TMailSecurity { StartTls, Tls, None };

struct TMailServer {
    QString Host;
    unsigned Port = 587;
    TMailSecurity Security = TMailSecurity::StartTls;
    QString User, Password; // no login when User is empty
    QString From;           // the sender's address
    QString CaFile;         // the plant's own certificate authority (PEM); empty: the system's
    bool VerifyPeer = true;
    int ConnectTimeoutMs = 10000;
    int TimeoutMs = 30000;

    bool Configured() const { return !Host.isEmpty(); }
};

// The [mail] group of the option file (host, port, security = starttls|tls|none, user, password,
// from, ca, verify = yes|no) as a server; raises Exception naming the key that is wrong. An
// empty group is a server not configured.
TMailServer MailServerFromOptions(const QMap<QString, QString>& Values, const QString& Shown);

// How a web hook is spoken to: a plain JSON object of the alarm's fields, or the text message
// that common workplace chat robots take ({"msgtype":"text","text":{"content":…}}).
enum class THookForm { Plain, ChatText };

struct THookLimits {
    int ConnectTimeoutMs = 5000;
    int TimeoutMs = 10000;
    QString CaFile;
    bool VerifyPeer = true;
};

// What one attempt came to: Error empty on success; Permanent when trying again cannot help
// (the address refused, a login denied, a hook answering 4xx).
struct TSendOutcome {
    QString Error;
    bool Permanent = false;
    bool Ok() const { return Error.isEmpty(); }
};

// The whole mail as it goes on the wire: headers in ASCII (the subject as an RFC 2047 word),
// the text in base64, lines ending in CR LF. Table text cannot add a header or a line.
QByteArray MailBytes(const QString& From, const QString& To, const QString& Subject, const QString& Text,
                     const QDateTime& Date, const QString& MessageId);

// Sends Mail (MailBytes) to To.
TSendOutcome SendMail(const TMailServer& Server, const QString& To, const QByteArray& Mail);
// POSTs Body (JSON) to Url.
TSendOutcome PostHook(const QString& Url, const QByteArray& Body, const THookLimits& Limits);
