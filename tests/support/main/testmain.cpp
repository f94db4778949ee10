#include "support/testmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The main of a folder's test program: runs the one test named by the first argument.
// A test that starts this program again as a child (to check a crash or another user)
// need not know the name: the chosen test is handed on in ORVANE_TEST_CLASS.

namespace {

std::map<std::string, OrvaneTest::Runner>& registry()
{
    static std::map<std::string, OrvaneTest::Runner> tests;
    return tests;
}

std::string baseName(const char* file)
{
    std::string name(file);
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s <test> [QtTest options]\ntests:\n", program);
    for (const auto& entry : registry())
        std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
}

} // namespace

bool OrvaneTest::registerTest(const char* file, Runner run)
{
    registry()[baseName(file)] = run;
    return true;
}

int main(int argc, char** argv)
{
    auto& tests = registry();
    std::vector<char*> args(argv, argv + argc);
    std::string chosen;
    if (argc >= 2 && tests.count(argv[1])) {
        chosen = argv[1];
        args.erase(args.begin() + 1);
    } else if (const char* inherited = std::getenv("ORVANE_TEST_CLASS"); inherited && tests.count(inherited)) {
        chosen = inherited;
    } else if (tests.size() == 1) {
        chosen = tests.begin()->first;
    } else {
        if (argc >= 2 && argv[1][0] != '-')
            std::fprintf(stderr, "%s: no test named %s\n", argv[0], argv[1]);
        return usage(argv[0]);
    }
    setenv("ORVANE_TEST_CLASS", chosen.c_str(), 1);
    args.push_back(nullptr);
    return tests[chosen](int(args.size()) - 1, args.data());
}
