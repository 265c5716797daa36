#pragma once
// The settings store: the user's choices as "key=value" lines in zudazu.cfg in the per-user
// directory. Keys compare without regard to letter case and the first matching line wins;
// lines keep their order and nothing is ever deleted. The file is UTF-8 without byte-order
// mark, every line ending in CR LF; CR LF, LF and CR all end a line when reading.

#include <QString>
#include <QStringList>

class TAppConfig {
public:
    // FileName defaults to AppConfigFile(). Loads the file; raises Exception naming the file
    // when it exists but cannot be read.
    explicit TAppConfig(bool AutoSave = false, const QString& FileName = QString());
    ~TAppConfig(); // saves when modified
    TAppConfig(const TAppConfig&) = delete;
    TAppConfig& operator=(const TAppConfig&) = delete;

    bool Modified = false;
    const bool AutoSave;
    const QString FileName;

    void Load();
    QString GetValue(const QString& Key) const;
    void SetValue(const QString& Key, const QString& Value);
    // Writes the whole list when modified, atomically (a temporary file renamed into place).
    // Failures are silent and leave Modified set.
    void Save();

    const QStringList& Lines() const { return FLines; }

    static QStringList SplitLines(const QString& Text);

private:
    int IndexOfKey(const QString& Key) const;
    QStringList FLines;
};

// The process-wide store (nullptr while none exists).
TAppConfig* AppConfig();
// The setting Key as a number from Low to High; Default when there are no settings, the key is
// missing, or its value is no such number (logged, naming the key).
double ConfigNumber(const QString& Key, double Default, double Low, double High);
// Minutes without a new sample after which a workroom's feed counts as stopped
// ("查看温湿度场.数据超时分钟", 5 unless set to a whole number above 0): the window's follow line and
// the web view's age line turn amber then.
int StaleFeedMinutes();

// Creates the process-wide store (AutoSave off, loaded from AppConfigFile()); on destruction
// saves it and releases it.
class TAppConfigLifetime {
public:
    TAppConfigLifetime();
    ~TAppConfigLifetime();
    TAppConfigLifetime(const TAppConfigLifetime&) = delete;
    TAppConfigLifetime& operator=(const TAppConfigLifetime&) = delete;
};
