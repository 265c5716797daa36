// The plant service's web view under load, as a plant's phones and office screens load it: the
// real service (zudazu --serve) against the bench server, and on loopback many clients fetching
// 三车间's page and the picture it names, one after the other on kept-alive connections. Reports
// the latencies, the errors, and the service process's CPU (of one core) and peak memory.
// BM_WebSlowLoris does the same (without pause) beside a client that holds 100 connections sending a header
// byte a second. ZUDAZU_WEB_BENCH_SECONDS shortens the run (60 s by default).
#include "bench_common.h"

#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

int BenchSeconds() {
    const int s = qEnvironmentVariable("ZUDAZU_WEB_BENCH_SECONDS").toInt();
    return s > 0 ? s : 60;
}

// The service, from a per-user folder of its own, its web view on a free port.
class TServiceProcess {
public:
    explicit TServiceProcess(benchmark::State& State) {
        const unsigned port = qEnvironmentVariable("ZUDAZU_DB_PORT").toUInt();
        if (port == 0) {
            State.SkipWithError("no database server (run through ./run bench)");
            return;
        }
        const QString dir = FHome.path() + QStringLiteral("/Varnholt/zudazu");
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/zudazu.cnf"));
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral(
                    "[AppDB]\nhost=127.0.0.1\nport=%1\nuser=root\npassword=%2\n\n[web]\nlisten=127.0.0.1:0\n")
                    .arg(port)
                    .arg(qEnvironmentVariable("ZUDAZU_DB_APP_PASSWORD"))
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.path());
        env.remove(QStringLiteral("ZUDAZU_DB_CONFIG"));
        env.remove(QStringLiteral("DISPLAY"));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral(ZUDAZU_PROGRAM), {QStringLiteral("--serve")});
        QByteArray said;
        for (int i = 0; i < 300 && Port == 0 && FProcess.state() != QProcess::NotRunning; ++i) {
            FProcess.waitForReadyRead(100);
            said += FProcess.readAllStandardOutput();
            const auto m = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"))
                               .match(QString::fromUtf8(said));
            if (m.hasMatch())
                Port = m.captured(1).toUShort();
        }
        if (Port == 0)
            State.SkipWithError(("the service did not start: " + said.toStdString()).c_str());
    }
    ~TServiceProcess() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
    }
    // The process's CPU seconds so far.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(FProcess.processId()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i)
            fields >> skip;
        double user = 0, system = 0;
        fields >> user >> system;
        return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // Its peak resident memory, MiB.
    double PeakMiB() const {
        std::ifstream status("/proc/" + std::to_string(FProcess.processId()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }
    quint16 Port = 0;

private:
    QTemporaryDir FHome;
    QProcess FProcess;
};

int Connect(quint16 Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// One request on a kept-alive connection; false for an error (no 200, a closed connection).
bool Fetch(int Fd, const std::string& Target, std::string& Body) {
    const std::string request = "GET " + Target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(Fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    std::string data;
    char buffer[65536];
    size_t headEnd = std::string::npos, want = 0;
    for (;;) {
        const ssize_t n = ::recv(Fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const size_t at = data.find("Content-Length: ");
            want = at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
        }
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want)
            break;
    }
    Body = data.substr(headEnd + 4, want);
    return data.compare(0, 12, "HTTP/1.1 200") == 0;
}

struct TLoad {
    std::vector<double> Ms; // every request's time
    long Errors = 0;
};

// Clients clients for Seconds: each fetches the page, then the picture the page names, then
// waits ThinkMs (0: at once again).
TLoad Load(quint16 Port, int Clients, int Seconds, int ThinkMs = 0) {
    const std::string page = "/workroom?w=%E4%B8%89%E8%BD%A6%E9%97%B4";
    std::mutex lock;
    TLoad all;
    const auto end = TClock::now() + std::chrono::seconds(Seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c)
        threads.emplace_back([&] {
            TLoad mine;
            int fd = Connect(Port);
            std::string body;
            while (TClock::now() < end) {
                if (fd < 0) {
                    ++mine.Errors;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    fd = Connect(Port);
                    continue;
                }
                for (int step = 0; step < 2; ++step) {
                    std::string target = page;
                    if (step == 1) {
                        const size_t at = body.find("<img id=\"view\" src=\"");
                        if (at == std::string::npos)
                            break;
                        target = body.substr(at + 20, body.find('"', at + 20) - at - 20);
                        for (size_t amp; (amp = target.find("&amp;")) != std::string::npos;)
                            target.replace(amp, 5, "&");
                    }
                    const auto t0 = TClock::now();
                    const bool ok = Fetch(fd, target, body);
                    mine.Ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
                    if (!ok) {
                        ++mine.Errors;
                        ::close(fd);
                        fd = Connect(Port);
                        break;
                    }
                }
                if (ThinkMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ThinkMs));
            }
            if (fd >= 0)
                ::close(fd);
            std::lock_guard<std::mutex> g(lock);
            all.Ms.insert(all.Ms.end(), mine.Ms.begin(), mine.Ms.end());
            all.Errors += mine.Errors;
        });
    for (auto& t : threads)
        t.join();
    return all;
}

double Percentile(std::vector<double> Ms, double P) {
    if (Ms.empty())
        return 0;
    std::sort(Ms.begin(), Ms.end());
    return Ms[std::min(Ms.size() - 1, static_cast<size_t>(P * static_cast<double>(Ms.size())))];
}

// Holds Connections connections that send a request's headers a byte a second, each opened again
// when the server cuts it off, until Stop.
void SlowLoris(quint16 Port, int Connections, const std::atomic<bool>& Stop, std::atomic<long>& CutOff) {
    const std::string headers = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<int> fds(static_cast<size_t>(Connections), -1);
    std::vector<size_t> sent(fds.size(), 0);
    while (!Stop) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0) {
                fds[i] = Connect(Port);
                sent[i] = 0;
            }
            if (fds[i] < 0)
                continue;
            const char c = sent[i] < headers.size() ? headers[sent[i]] : 'a';
            if (::send(fds[i], &c, 1, MSG_NOSIGNAL) != 1) {
                ::close(fds[i]);
                fds[i] = -1;
                ++CutOff;
            } else {
                ++sent[i];
            }
        }
        for (int i = 0; i < 10 && !Stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

void Report(benchmark::State& State, const TLoad& L, double Seconds) {
    State.counters["requests"] = static_cast<double>(L.Ms.size());
    State.counters["requests_per_s"] = static_cast<double>(L.Ms.size()) / Seconds;
    State.counters["errors"] = static_cast<double>(L.Errors);
    State.counters["p50_ms"] = Percentile(L.Ms, 0.50);
    State.counters["p95_ms"] = Percentile(L.Ms, 0.95);
    State.counters["max_ms"] = Percentile(L.Ms, 1.0);
}

// One run of State.range(0) clients for the bench's seconds, each looking at a page for ThinkMs,
// beside Slow connections of a slow-loris client.
void RunLoad(benchmark::State& State, int ThinkMs, int Slow) {
    TServiceProcess service(State);
    if (service.Port == 0)
        return;
    const int seconds = BenchSeconds();
    // The service's first read of the plant and the pictures' first drawing come before the clock.
    Load(service.Port, 1, 2);
    for (auto _ : State) {
        std::atomic<bool> stop{false};
        std::atomic<long> cutOff{0};
        std::thread loris;
        if (Slow > 0) {
            loris = std::thread([&] { SlowLoris(service.Port, Slow, stop, cutOff); });
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        const double cpu0 = service.CpuSeconds();
        const auto t0 = TClock::now();
        const TLoad l = Load(service.Port, static_cast<int>(State.range(0)), seconds, ThinkMs);
        const double wall = std::chrono::duration<double>(TClock::now() - t0).count();
        const double cpu = service.CpuSeconds() - cpu0;
        stop = true;
        if (loris.joinable())
            loris.join();
        State.SetIterationTime(wall);
        Report(State, l, wall);
        State.counters["service_cpu_cores"] = cpu / wall;
        State.counters["service_peak_MiB"] = service.PeakMiB();
        if (Slow > 0)
            State.counters["slow_connections_cut_off"] = static_cast<double>(cutOff);
    }
}

void BM_WebWorkroomPages(benchmark::State& State) {
    RunLoad(State, static_cast<int>(State.range(1)), 0);
}
// 200 clients as fast as they can (the service's one event loop is then all it has), and 200 that
// look at each page for half a second.
BENCHMARK(BM_WebWorkroomPages)
    ->Args({200, 0})
    ->Args({200, 500})
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_WebSlowLoris(benchmark::State& State) {
    RunLoad(State, 0, 100);
}
BENCHMARK(BM_WebSlowLoris)
    ->Arg(200)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
