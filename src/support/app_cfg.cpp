/*
 * Keeps the settings in memory as the raw lines of the file: lookups scan those lines, a change
 * rewrites or appends one, and a save writes the whole list back, so lines that hold no setting
 * survive. SetValue raises Modified; Load and a successful Save clear it. The process-wide store
 * is created without auto-save, so its changes reach the disk at a call of Save or when
 * TAppConfigLifetime ends. ConfigNumber and StaleFeedMinutes read through that store and fall back
 * to a default when it does not exist.
 */
#include "support/app_cfg.h"

#include "support/app_identity.h"
#include "support/exception.h"
#include "support/run_log.h"
#include "support/safe_save.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include <memory>

namespace {

std::unique_ptr<TAppConfig> appConfig;

// The key of a line: the text before its first "="; a line without "=" has none.
bool KeyOf(const QString& Line, QStringView& Key) {
    const qsizetype eq = Line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    // Only a view into Line, valid no longer than the caller's string. "=x" gives an empty key,
    // which still counts as one.
    Key = QStringView(Line).left(eq);
    return true;
}

} // namespace

TAppConfig::TAppConfig(bool AAutoSave, const QString& AFileName)
    : AutoSave(AAutoSave), FileName(AFileName.isEmpty() ? AppConfigFile() : AFileName) {
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    Load();
}

TAppConfig::~TAppConfig() {
    if (Modified)
        Save();
}

QStringList TAppConfig::SplitLines(const QString& Text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(Text.mid(start, i - start));
        // CR LF is one line end: without the skip, "a\r\nb" would give an empty line between "a"
        // and "b".
        if (c == QLatin1Char('\r') && i + 1 < n && Text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text that ends in a line end gets no empty last line, so the CR LF that Save puts after each
    // line does not add one at the next load.
    if (start < n)
        lines.append(Text.mid(start));
    return lines;
}

void TAppConfig::Load() {
    FLines.clear();
    QFile file(FileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("无法读取设置文件 %1：%2")
                                .arg(QDir::toNativeSeparators(FileName), file.errorString()));
        FLines = SplitLines(QString::fromUtf8(file.readAll()));
    }
    Modified = false;
}

int TAppConfig::IndexOfKey(const QString& Key) const {
    for (int i = 0; i < FLines.size(); ++i) {
        QStringView key;
        if (KeyOf(FLines.at(i), key) && key.compare(Key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TAppConfig::GetValue(const QString& Key) const {
    const int i = IndexOfKey(Key);
    if (i < 0)
        return QString();
    const QString& line = FLines.at(i);
    // IndexOfKey matched, so there is a "=". Only the first one splits: "a=b=c" gives "b=c".
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}

// Key must hold no "=" and Value no line break, or the next Load splits the line elsewhere.
void TAppConfig::SetValue(const QString& Key, const QString& Value) {
    const QString line = Key + QLatin1Char('=') + Value;
    const int i = IndexOfKey(Key);
    if (i >= 0)
        FLines[i] = line;
    else
        FLines.append(line);
    Modified = true;
    if (AutoSave)
        Save();
}

void TAppConfig::Save() {
    if (!Modified)
        return;
    QString text;
    for (const QString& line : FLines)
        text += line + QStringLiteral("\r\n");
    // A failed save (a full disk) keeps the file as it was and says so in the run log; the
    // settings stay modified, so the next save tries again.
    try {
        SaveFileSafely(FileName, text.toUtf8());
        Modified = false;
    } catch (const Exception& e) {
        LogWarning(QStringLiteral("无法保存设置：%1").arg(QString::fromUtf8(e.what())));
    }
}

TAppConfig* AppConfig() {
    return appConfig.get();
}

TAppConfigLifetime::TAppConfigLifetime() {
    try {
        appConfig = std::make_unique<TAppConfig>(false);
    } catch (const Exception& e) {
        // The run log is still up here: the reason the program cannot start stays on record.
        LogError(QString::fromUtf8(e.what()));
        throw;
    }
}

TAppConfigLifetime::~TAppConfigLifetime() {
    // The store saves itself when it goes (once: a failed save is logged once).
    appConfig.reset();
}

double ConfigNumber(const QString& Key, double Default, double Low, double High) {
    const TAppConfig* cfg = AppConfig();
    if (!cfg)
        return Default;
    const QString text = cfg->GetValue(Key).trimmed();
    if (text.isEmpty())
        return Default;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && std::isfinite(v) && v >= Low && v <= High)
        return v;
    LogWarning(QStringLiteral("zudazu.cfg 中的 %1=%2 不能用（应为 %3 到 %4 之间的数），按 %5")
                   .arg(Key, text)
                   .arg(Low)
                   .arg(High)
                   .arg(Default));
    return Default;
}

int StaleFeedMinutes() {
    bool ok = false;
    const int minutes =
        AppConfig() ? AppConfig()->GetValue(QStringLiteral("查看温湿度场.数据超时分钟")).toInt(&ok) : 0;
    // "0", "-3", "2.5" and a missing key give 5; ok stays false when there is no store.
    return ok && minutes > 0 ? minutes : 5;
}
