/*
 * Hands out pictures from a map kept in order of use and sends missing ones to the pool. Get
 * queues the callback under its key; the pool's task posts its result back to the cache's thread,
 * where Finished stores it and answers the askers. The maps and counters are touched on that
 * thread only, so there is no lock.
 */
#include "web/render_cache.h"

#include <QPointer>

TRenderCache::TRenderCache(qint64 MaxBytes, int Threads, QObject* Parent)
    : QObject(Parent), FMaxBytes(MaxBytes) {
    FPool.setMaxThreadCount(Threads);
}

TRenderCache::~TRenderCache() {
    FPool.clear();
    FPool.waitForDone();
}

void TRenderCache::Get(const QString& Key, const TMake& Make, TDone Done) {
    if (const auto it = FEntries.find(Key); it != FEntries.end()) {
        // splice moves the list node itself, so the iterator kept in the entry stays valid.
        FUses.splice(FUses.begin(), FUses, it->second.Use);
        Done(it->second.Picture, QString());
        return;
    }
    auto& waiting = FWaiting[Key];
    waiting.push_back(std::move(Done));
    if (waiting.size() > 1)
        return; // being made
    // The destructor waits for a drawing under way, and an answer posted to a cache gone is
    // dropped with its events.
    QPointer<TRenderCache> self(this);
    FPool.start([self, Key, Make] {
        TPicture picture;
        QString error;
        try {
            picture = std::make_shared<const QByteArray>(Make());
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            self,
            [self, Key, picture, error] {
                if (self)
                    self->Finished(Key, picture, error);
            },
            Qt::QueuedConnection);
    });
}

void TRenderCache::Finished(const QString& Key, const TPicture& Picture, const QString& Error) {
    ++FMade;
    if (Picture)
        Store(Key, Picture);
    // Taken out of the map before the calls, so a callback may call Get for the same key again.
    std::vector<TDone> waiting;
    if (const auto it = FWaiting.find(Key); it != FWaiting.end()) {
        waiting = std::move(it->second);
        FWaiting.erase(it);
    }
    for (const TDone& d : waiting)
        d(Picture, Error);
}

void TRenderCache::Store(const QString& Key, TPicture Picture) {
    const qint64 size = Picture->size();
    // A picture above the whole budget would push out every other one and then itself.
    if (size > FMaxBytes)
        return;
    FUses.push_front(Key);
    FEntries[Key] = TEntry{std::move(Picture), FUses.begin()};
    FBytes += size;
    while (FBytes > FMaxBytes && !FUses.empty()) {
        const auto it = FEntries.find(FUses.back());
        FBytes -= it->second.Picture->size();
        FEntries.erase(it);
        FUses.pop_back();
    }
}
