#pragma once
// Reachability of a database host, checked with the operating system's ping command,
// one echo request per run.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Arguments of one ping run for Host: one echo request, at most a second's wait.
QStringList PingArguments(const QString& Host);
// The text a successful reply shows in ping's output ("TTL=" on Windows, "ttl=" elsewhere).
QString PingReplyMarker();

// True as soon as a run ends with status 0 and shows the reply marker. A run that fails
// (cannot start, or another status) is counted, logged as "PING <host> 第<n>次失败" and followed
// by a 500 ms pause; the tenth failure gives up. A run with status 0 but no reply logs the
// command and its output as warnings. At most Attempts runs. A host that starts with "-" is
// refused with an error entry, so it can never reach ping as an option.
//
// Bounded: a name that cannot be resolved ends the check at once (ping's own message is the
// cause); with DeadlineMs > 0 the whole check, a hanging name lookup included, ends by then; a
// set Cancel flag ends it within a tenth of a second. Cause, when given, receives why the
// check gave up.
bool PingHost(const QString& Host, int Attempts, int DeadlineMs = 0, QString* Cause = nullptr,
              const std::atomic<bool>* Cancel = nullptr);

// Test seam: replaces the 500 ms pause after a failed run (nullptr restores the real one).
void SetPingPause(std::function<void(int Milliseconds)> Pause);
