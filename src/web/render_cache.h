#pragma once
// The web view's pictures, each made once and handed to every viewer: a bounded cache of PNG
// files by key (workroom, minute, size class and mode; a machine's chart by its span and
// minute). A picture asked for while it is being made is not made twice: the askers wait for the
// one drawing. Pictures are drawn on a pool of their own, so that a drawing never holds up the
// server's thread. Used on one thread (the server's): every answer arrives there.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class TRenderCache : public QObject {
    Q_OBJECT
public:
    using TPicture = std::shared_ptr<const QByteArray>;
    // The picture, or null with the error that kept it from being made.
    using TDone = std::function<void(const TPicture& Picture, const QString& Error)>;
    // Make runs on the pool; it raises to fail.
    using TMake = std::function<QByteArray()>;

    // MaxBytes: the pictures held at most (the least recently used go first); Threads: the
    // drawings at once.
    explicit TRenderCache(qint64 MaxBytes = 96ll << 20, int Threads = 2, QObject* Parent = nullptr);
    ~TRenderCache() override;

    // Done with the picture of Key: at once when it is held, else once Make has made it (a
    // failure is not kept: the next asker tries again).
    void Get(const QString& Key, const TMake& Make, TDone Done);

    // True when Key's picture is held (Get answers at once).
    bool Has(const QString& Key) const { return FEntries.count(Key) > 0; }
    qint64 Bytes() const { return FBytes; }
    int Count() const { return static_cast<int>(FEntries.size()); }
    // How many pictures were made (drawn), for the tests and the log.
    qint64 Made() const { return FMade; }

private:
    struct TEntry {
        TPicture Picture;
        std::list<QString>::iterator Use;
    };
    void Store(const QString& Key, TPicture Picture);
    void Finished(const QString& Key, const TPicture& Picture, const QString& Error);

    const qint64 FMaxBytes;
    QThreadPool FPool;
    std::unordered_map<QString, TEntry> FEntries;
    std::list<QString> FUses; // most recent first
    std::unordered_map<QString, std::vector<TDone>> FWaiting;
    qint64 FBytes = 0;
    qint64 FMade = 0;
};
