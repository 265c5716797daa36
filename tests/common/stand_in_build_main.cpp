// A stand-in for a published build of the program, for the self-update tests on every
// platform. The tests append "\nzudazu-stand-in-build NAME\tMARKER\n" to a copy of this
// executable; run, it writes "NAME ARGUMENTS" to the file MARKER and ends, so a test can see
// which build was started and how. Run with "--hold" it only runs for six seconds, as a
// program that is still ending.

#include "own_executable.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--hold") {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        return 0;
    }
    std::ifstream self(OwnExecutable(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    const std::string tag = "\nzudazu-stand-in-build ";
    const std::size_t at = bytes.rfind(tag);
    if (at == std::string::npos)
        return 3;
    const std::size_t tab = bytes.find('\t', at);
    const std::size_t end = bytes.find('\n', tab);
    if (tab == std::string::npos || end == std::string::npos)
        return 3;
    std::string line = bytes.substr(at + tag.size(), tab - at - tag.size());
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    const std::string marker = bytes.substr(tab + 1, end - tab - 1);
    std::ofstream(fs::u8path(marker), std::ios::binary | std::ios::trunc) << line;
    return 0;
}
