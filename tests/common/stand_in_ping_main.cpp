// A stand-in for the system's ping, for tests on every platform. It lives in a directory of its
// own with its plan: each run takes the next line of "plan" ("<status> <output>"; an output
// starting with "ERR:" goes to standard error without that mark, the plan's last line repeats
// once it runs out), appends its arguments to "args", and first waits the seconds in "delay".

#include "own_executable.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fs = std::filesystem;

int main(int argc, char** argv) {
#ifdef _WIN32
    // The same bytes as on other platforms: line ends are the plan's, not CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const fs::path dir = OwnExecutable().parent_path();
    int n = 0;
    {
        std::ifstream count(dir / "count");
        count >> n;
    }
    ++n;
    std::ofstream(dir / "count", std::ios::trunc | std::ios::binary) << n << '\n';
    {
        std::ofstream args(dir / "args", std::ios::app | std::ios::binary);
        for (int i = 1; i < argc; ++i)
            args << (i > 1 ? " " : "") << argv[i];
        args << '\n';
    }
    double delay = 0;
    if (std::ifstream d(dir / "delay"); d >> delay && delay > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(delay));

    std::vector<std::string> plan;
    std::ifstream planFile(dir / "plan");
    for (std::string line; std::getline(planFile, line);)
        if (!line.empty())
            plan.push_back(line);
    if (plan.empty())
        return 2;
    const std::string& line = plan[std::min<std::size_t>(n, plan.size()) - 1];
    const std::size_t space = line.find(' ');
    const std::string out = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (out.rfind("ERR:", 0) == 0)
        std::cerr << out.substr(4) << '\n';
    else
        std::cout << out << '\n';
    return std::stoi(line.substr(0, space));
}
