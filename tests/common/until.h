#pragma once
// Waiting in a test for something the event loop brings about.

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// Runs the event loop until Done, at most TimeoutMs; Done's last answer.
inline bool Until(const std::function<bool()>& Done, int TimeoutMs = 60000) {
    QElapsedTimer waited;
    waited.start();
    while (!Done() && waited.elapsed() < TimeoutMs)
        QTest::qWait(5);
    return Done();
}
