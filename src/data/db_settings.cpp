/*
 * Turns the option file into the settings of one connection: the path is chosen, the file is
 * checked and read as bytes, the bytes become text, the text becomes groups of keys, and one group
 * is laid over the caller's defaults. Nothing is cached, so every load reads the file again and an
 * edit counts from the next load on. What stops a load leaves as an Exception whose message names
 * the file.
 */
#include "data/db_settings.h"

#include "support/app_identity.h"
#include "support/exception.h"
#include "support/run_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// A variable that is set but empty counts as unset.
QString DbConfigFile() {
    const QString fromEnv = qEnvironmentVariable("ZUDAZU_DB_CONFIG");
    return fromEnv.isEmpty() ? AppConfigDir() + QStringLiteral("zudazu.cnf") : fromEnv;
}

namespace {

// A value as the client library itself reads it (measured against libmariadb): blanks around
// it go, one quote at each end goes, \b \t \n \r \\ \" \' are escapes, and a "#" is part of the
// value (no comment after a value).
QString Unquote(QString v) {
    v = v.trimmed();
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    if (!v.isEmpty() && isQuote(v.front())) {
        // The two ends are tested separately, so a value opened by one kind of quote and closed by
        // the other loses both. A quote found only at the end stays.
        v.remove(0, 1);
        if (!v.isEmpty() && isQuote(v.back()))
            v.chop(1);
    }
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash in last place has nothing to escape and is kept.
        if (v[i] != QLatin1Char('\\') || i + 1 >= v.size()) {
            out += v[i];
            continue;
        }
        const QChar e = v[++i];
        switch (e.unicode()) {
        case 'b':
            out += QLatin1Char('\b');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
        case '"':
        case '\'':
            out += e;
            break;
        default:
            // An unknown escape keeps its backslash: C:\data comes out unchanged, while in C:\new
            // the \n becomes a line feed.
            out += QLatin1Char('\\');
            out += e;
            break;
        }
    }
    return out;
}

} // namespace

// A group that appears twice is merged, and a repeated key keeps its last value.
TOptionGroups ParseOptionFile(const QString& Text) {
    TOptionGroups groups;
    QString group;
    for (QString line : Text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // "[ AppDB ]" becomes "appdb". An empty "[]" clears the group, so the lines below it
            // are skipped until the next header.
            group = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        if (group.isEmpty() || line.startsWith(QLatin1Char('!')))
            continue; // outside any group, or !include directives: not used here
        // Only the first "=" separates: password=a=b gives the value a=b. A key without "=" is
        // stored with a null value, so contains() still finds it.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        QString key = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        key.replace(QLatin1Char('-'), QLatin1Char('_'));
        groups[group][key] = eq < 0 ? QString() : Unquote(line.mid(eq + 1));
    }
    return groups;
}

QString OptionFileText(const QByteArray& Bytes, const QString& Shown) {
    // The NUL test also catches UTF-16 without a byte-order mark, where each ASCII character
    // carries a zero byte.
    if (Bytes.startsWith("\xFF\xFE") || Bytes.startsWith("\xFE\xFF") || Bytes.contains('\0'))
        throw Exception(QStringLiteral("数据库连接设置文件 %1 是 UTF-16 编码，程序读不出其中的设置："
                                       "请把它另存为 UTF-8 编码（记事本“另存为”中选择 UTF-8）")
                            .arg(Shown));
    return QString::fromUtf8(Bytes.startsWith("\xEF\xBB\xBF") ? Bytes.mid(3) : Bytes);
}

TOptionGroups ReadOptionFile() {
    const QString path = DbConfigFile();
    const QString shown = QDir::toNativeSeparators(path);
    QFile file(path);
    // Tested before exists(), which is true for a directory too.
    if (QFileInfo(path).isDir())
        throw Exception(QStringLiteral("数据库连接设置文件 %1 是一个目录：它应是 zudazu.cnf "
                                       "文件本身（ZUDAZU_DB_CONFIG 也应指向文件）。")
                            .arg(shown));
    if (!file.exists())
        throw Exception(QStringLiteral("找不到数据库连接设置文件 %1：请创建它，在 [AppDB] 和 [ErpDB] "
                                       "两节中填写 host、port、user 和 password，"
                                       "并只允许本用户读取（chmod 600）。")
                            .arg(shown));
#ifndef Q_OS_WIN
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Mode 0600 passes and 0640 is refused; execute bits are not looked at. The test comes before
    // open(), so a refused file is never read.
    if (file.permissions() & others) {
        const QString message =
            QStringLiteral(
                "数据库连接设置文件 %1 含有密码，却允许其他用户读写，程序拒绝使用它：请执行 chmod 600 %1")
                .arg(shown);
        LogError(message);
        throw Exception(message);
    }
#endif
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("无法读取数据库连接设置文件 %1：%2").arg(shown, file.errorString()));
    return ParseOptionFile(OptionFileText(file.readAll(), shown));
}

TDbSettings LoadDbSettings(const QString& Group, const TDbSettings& Defaults) {
    const QString shown = QDir::toNativeSeparators(DbConfigFile());
    // The parser stores group names in lower case, so the lookup must use the same form. A missing
    // group gives an empty map, which leaves the defaults in place.
    const QMap<QString, QString> values = ReadOptionFile().value(Group.toLower());

    TDbSettings s = Defaults;
    // The default applies only when the key is absent: a key written with a blank value replaces
    // it with an empty string.
    s.Host = values.value(QStringLiteral("host"), s.Host);
    s.User = values.value(QStringLiteral("user"), s.User);
    s.Password = values.value(QStringLiteral("password"), s.Password);
    s.Socket = values.value(QStringLiteral("socket"), s.Socket);
    if (values.contains(QStringLiteral("port"))) {
        bool ok = false;
        const unsigned port = values.value(QStringLiteral("port")).toUInt(&ok);
        // Accepts 1 to 65535; a blank port, 0 or 70000 raises instead of falling back to the
        // default.
        if (!ok || port == 0 || port > 65535)
            throw Exception(QStringLiteral("数据库连接设置文件 %1 的 [%2] 中 port 不是有效的端口号：%3")
                                .arg(shown, Group, values.value(QStringLiteral("port"))));
        s.Port = port;
    }
    // Checked after the merge, so a host from the defaults would do; a socket alone does not
    // replace it.
    if (s.Host.isEmpty())
        throw Exception(
            QStringLiteral("数据库连接设置文件 %1 的 [%2] 中缺少 host：请填写 host=数据库服务器地址")
                .arg(shown, Group));
    return s;
}
