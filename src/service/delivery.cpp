/*
 * Sends one message per call, a mail over SMTP or a JSON body by HTTP POST, and sorts the result
 * into sent, worth another try, or refused for good. Both ways check the address first, set up a
 * libcurl handle of their own with the shared options, block the calling thread until the transfer
 * ends, and turn libcurl's code and the server's reply into a TSendOutcome. The senders share
 * nothing but libcurl's one-time setup, so several threads can send at once. Mistakes in the mail
 * settings are told differently: reading them raises an exception.
 */
#include "service/delivery.h"

#include "support/exception.h"
#include "support/printable_text.h"

#include <QUrl>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Once per process, before any thread uses libcurl.
void InitCurl() {
    // call_once also makes a second sender wait until the first has finished the setup, so no
    // thread goes on to curl_easy_init before it is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlFree {
    void operator()(CURL* C) const { curl_easy_cleanup(C); }
};
struct TListFree {
    void operator()(curl_slist* L) const { curl_slist_free_all(L); }
};
using TCurl = std::unique_ptr<CURL, TCurlFree>;
using TList = std::unique_ptr<curl_slist, TListFree>;

// The bytes an upload reads from.
struct TUpload {
    // Points at the caller's bytes without owning them; they must stay unchanged until the
    // transfer has ended.
    const QByteArray* Bytes;
    qsizetype At = 0;
};

// libcurl calls this until it returns 0, which ends the upload. Each call copies what fits and
// moves At on: 40000 bytes through a buffer of 16384 go as 16384, 16384 and 7232, then 0.
size_t ReadUpload(char* Buffer, size_t Size, size_t Count, void* User) {
    auto* up = static_cast<TUpload*>(User);
    const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(Size * Count), up->Bytes->size() - up->At);
    std::memcpy(Buffer, up->Bytes->constData() + up->At, static_cast<size_t>(n));
    up->At += n;
    return static_cast<size_t>(n);
}

// The limit is tested before the append, so the kept text can pass 2048 bytes: 2047 held and 2048
// more arriving make 4095, the most it can reach.
size_t KeepAnswer(char* Data, size_t Size, size_t Count, void* User) {
    auto* answer = static_cast<QByteArray*>(User);
    // The start of an answer is enough to say what went wrong.
    if (answer->size() < 2048)
        answer->append(Data, static_cast<qsizetype>(std::min<size_t>(Size * Count, 2048)));
    // The full length is reported even when part of it was dropped: a smaller number would make
    // libcurl break off the transfer with a write error.
    return Size * Count;
}

// The options every transfer has: bounded waits, no signals (threads), only Protocols.
void CommonOptions(CURL* C, const char* Protocols, int ConnectTimeoutMs, int TimeoutMs, const QString& CaFile,
                   bool VerifyPeer, char* ErrorBuffer) {
    curl_easy_setopt(C, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(C, CURLOPT_PROTOCOLS_STR, Protocols);
    curl_easy_setopt(C, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectTimeoutMs));
    curl_easy_setopt(C, CURLOPT_TIMEOUT_MS, static_cast<long>(TimeoutMs));
    // The first option checks the certificate's chain, the second (2) that it names the host asked
    // for. VerifyPeer switches both together.
    curl_easy_setopt(C, CURLOPT_SSL_VERIFYPEER, VerifyPeer ? 1L : 0L);
    curl_easy_setopt(C, CURLOPT_SSL_VERIFYHOST, VerifyPeer ? 2L : 0L);
    if (!CaFile.isEmpty())
        curl_easy_setopt(C, CURLOPT_CAINFO, CaFile.toLocal8Bit().constData());
    // libcurl keeps the buffer's address, so it must outlive the transfer. It is emptied here
    // because a transfer can fail without writing to it, and CurlError takes an empty one as "no
    // detail" and uses the general text for the code.
    curl_easy_setopt(C, CURLOPT_ERRORBUFFER, ErrorBuffer);
    ErrorBuffer[0] = '\0';
}

QString CurlError(CURLcode Code, const char* Buffer) {
    const QString detail = QString::fromUtf8(Buffer).trimmed();
    return PrintableText(detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(Code)) : detail,
                         kShownValueChars);
}

// Base64 in lines of 76 characters, as mail wants it.
QByteArray Base64Lines(const QByteArray& Bytes) {
    // 76 characters hold 57 bytes. 100 bytes become 136 characters, so a line of 76 and one of 60;
    // the last line gets its CR LF too, and empty input gives no line at all.
    const QByteArray b64 = Bytes.toBase64();
    QByteArray out;
    for (qsizetype at = 0; at < b64.size(); at += 76)
        out += b64.mid(at, 76) + "\r\n";
    return out;
}

// A header value of plain ASCII without line breaks (an address, the message's id).
QByteArray HeaderAscii(const QString& Value) {
    // Characters outside Latin-1 become "?" here. CR and LF each become a space, so a value cannot
    // start a header of its own.
    QByteArray bytes = Value.toLatin1();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

} // namespace

TMailServer MailServerFromOptions(const QMap<QString, QString>& Values, const QString& Shown) {
    TMailServer s;
    if (Values.isEmpty())
        return s;
    // Does not return: it throws, so the code after each check can rely on the value being good.
    const auto wrong = [&](const QString& Key, const QString& Why) {
        throw Exception(QStringLiteral("设置文件 %1 的 [mail] 中 %2 %3").arg(Shown, Key, Why));
    };
    s.Host = Values.value(QStringLiteral("host")).trimmed();
    if (s.Host.isEmpty())
        wrong(QStringLiteral("host"), QStringLiteral("缺少：请填写邮件服务器的地址"));
    const QString security = Values.value(QStringLiteral("security"), QStringLiteral("starttls")).toLower();
    if (security == QLatin1String("starttls"))
        s.Security = TMailSecurity::StartTls;
    else if (security == QLatin1String("tls"))
        s.Security = TMailSecurity::Tls;
    else if (security == QLatin1String("none"))
        s.Security = TMailSecurity::None;
    else
        wrong(QStringLiteral("security"),
              QStringLiteral("应为 starttls、tls 或 none，而不是 %1").arg(PrintableText(security)));
    // The default port follows from the security, so that must be settled first: 465 for tls, 587
    // for the other two. A port in the settings then replaces it, also when it does not match the
    // security.
    s.Port = s.Security == TMailSecurity::Tls ? 465 : 587;
    if (Values.contains(QStringLiteral("port"))) {
        bool ok = false;
        const unsigned port = Values.value(QStringLiteral("port")).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            wrong(QStringLiteral("port"), QStringLiteral("不是有效的端口号"));
        s.Port = port;
    }
    // User and password are taken as written, blanks included, while host and from are trimmed.
    s.User = Values.value(QStringLiteral("user"));
    s.Password = Values.value(QStringLiteral("password"));
    s.From = Values.value(QStringLiteral("from")).trimmed();
    if (!IsMailAddress(s.From))
        wrong(QStringLiteral("from"), QStringLiteral("应为一个邮件地址（如 climate@plant.example）"));
    s.CaFile = Values.value(QStringLiteral("ca"));
    const QString verify = Values.value(QStringLiteral("verify"), QStringLiteral("yes")).toLower();
    if (verify != QLatin1String("yes") && verify != QLatin1String("no"))
        wrong(QStringLiteral("verify"), QStringLiteral("应为 yes 或 no"));
    s.VerifyPeer = verify == QLatin1String("yes");
    return s;
}

QByteArray MailBytes(const QString& From, const QString& To, const QString& Subject, const QString& Text,
                     const QDateTime& Date, const QString& MessageId) {
    QByteArray mail;
    mail += "Date: " + Date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    mail += "From: " + HeaderAscii(From) + "\r\n";
    mail += "To: " + HeaderAscii(To) + "\r\n";
    mail += "Message-ID: <" + HeaderAscii(MessageId) + ">\r\n";
    // An encoded word carries any text, line breaks included, as base64: nothing of it can end
    // the header.
    mail += "Subject: =?UTF-8?B?" + Subject.toUtf8().toBase64() + "?=\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=UTF-8\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    // The empty line ends the headers; whatever is added after it belongs to the body.
    mail += "\r\n";
    QString text = Text;
    // Existing CR LF pairs are first reduced to LF, then each LF becomes CR LF. Without the first
    // step "a\r\nb" would turn into "a\r\r\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    mail += Base64Lines(text.toUtf8());
    return mail;
}

TSendOutcome SendMail(const TMailServer& Server, const QString& To, const QByteArray& Mail) {
    TSendOutcome outcome;
    if (!IsMailAddress(To) || !IsMailAddress(Server.From)) {
        outcome.Error = QStringLiteral("邮件地址无效：%1").arg(PrintableText(To, kShownValueChars));
        outcome.Permanent = true;
        return outcome;
    }
    InitCurl();
    const TCurl c(curl_easy_init());
    // No handle is a local shortage and not a refusal, so Permanent stays false and the message
    // can be tried again.
    if (!c) {
        outcome.Error = QStringLiteral("无法启动邮件发送（libcurl）");
        return outcome;
    }
    char error[CURL_ERROR_SIZE];
    CommonOptions(c.get(), "smtp,smtps", Server.ConnectTimeoutMs, Server.TimeoutMs, Server.CaFile,
                  Server.VerifyPeer, error);
    const QByteArray url =
        QStringLiteral("%1://%2:%3")
            .arg(Server.Security == TMailSecurity::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp"),
                 Server.Host)
            .arg(Server.Port)
            .toUtf8();
    curl_easy_setopt(c.get(), CURLOPT_URL, url.constData());
    // With CURLUSESSL_ALL the transfer fails if the server does not offer STARTTLS. A weaker level
    // could go on in plain text, login included.
    if (Server.Security == TMailSecurity::StartTls)
        curl_easy_setopt(c.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    const QByteArray user = Server.User.toUtf8(), password = Server.Password.toUtf8();
    if (!Server.User.isEmpty()) {
        curl_easy_setopt(c.get(), CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c.get(), CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray from = "<" + Server.From.toLatin1() + ">", to = "<" + To.toLatin1() + ">";
    curl_easy_setopt(c.get(), CURLOPT_MAIL_FROM, from.constData());
    // libcurl copies string options but not lists, so the list must live until curl_easy_perform
    // has returned. The same goes for the headers in PostHook.
    const TList recipients(curl_slist_append(nullptr, to.constData()));
    curl_easy_setopt(c.get(), CURLOPT_MAIL_RCPT, recipients.get());
    TUpload upload{&Mail};
    curl_easy_setopt(c.get(), CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(c.get(), CURLOPT_READDATA, &upload);
    curl_easy_setopt(c.get(), CURLOPT_UPLOAD, 1L);
    const CURLcode code = curl_easy_perform(c.get());
    if (code == CURLE_OK)
        return outcome;
    // Stays 0 when the server never answered, so a timeout counts as worth another try. A reply of
    // 451 does too, while 550 is final.
    long reply = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &reply);
    outcome.Error = QStringLiteral("邮件发往 %1 失败：%2").arg(To, CurlError(code, error));
    // A refused login or address (5xx) stays refused; a busy server (4xx) or the network may not.
    outcome.Permanent = code == CURLE_LOGIN_DENIED || code == CURLE_URL_MALFORMAT || reply >= 500;
    return outcome;
}

TSendOutcome PostHook(const QString& Url, const QByteArray& Body, const THookLimits& Limits) {
    TSendOutcome outcome;
    if (!IsHookUrl(Url)) {
        outcome.Error = QStringLiteral("钩子地址无效：%1").arg(PrintableText(Url, kShownValueChars));
        outcome.Permanent = true;
        return outcome;
    }
    InitCurl();
    const TCurl c(curl_easy_init());
    if (!c) {
        outcome.Error = QStringLiteral("无法启动钩子发送（libcurl）");
        return outcome;
    }
    char error[CURL_ERROR_SIZE];
    CommonOptions(c.get(), "http,https", Limits.ConnectTimeoutMs, Limits.TimeoutMs, Limits.CaFile,
                  Limits.VerifyPeer, error);
    const QByteArray url = Url.toUtf8();
    curl_easy_setopt(c.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 0L);
    const TList headers(curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, headers.get());
    // The body is not copied, so Body must outlive the transfer. The size is given apart, so
    // libcurl does not look for a terminating zero to find the end.
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, Body.constData());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(Body.size()));
    QByteArray answer;
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &answer);
    const CURLcode code = curl_easy_perform(c.get());
    // User info and query can carry a password or a token; they are cut off before the address
    // goes into an error text.
    const QString shown = QUrl(Url).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
    if (code != CURLE_OK) {
        outcome.Error = QStringLiteral("钩子 %1 失败：%2").arg(shown, CurlError(code, error));
        return outcome;
    }
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
    // CURLE_OK only means that an answer came, whatever its status. Redirects are not followed, so
    // a 302 ends up as a failure here, but not a permanent one; 404 is permanent, 429 and 503 are
    // not.
    if (status >= 200 && status < 300)
        return outcome;
    outcome.Error = QStringLiteral("钩子 %1 回答 HTTP %2：%3")
                        .arg(shown)
                        .arg(status)
                        .arg(PrintableText(QString::fromUtf8(answer).trimmed(), kShownValueChars));
    // A request the receiver refuses as such stays refused; a receiver overloaded or away may not.
    outcome.Permanent = status >= 400 && status < 500 && status != 408 && status != 429;
    return outcome;
}
