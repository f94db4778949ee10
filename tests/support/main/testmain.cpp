#include "support/testmain.h"

#include "modules/modules.h"

#include <QMetaMethod>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The main of a folder's test program: runs the one test named by the first argument.
// A test that starts this program again as a child (to check a crash or another user)
// need not know the name: the chosen test is handed on in ORVANE_TEST_CLASS.
//
// A long test runs as several CTest tests (orvane_add_test SHARDS n), each in a process of
// its own: ORVANE_TEST_SHARD "k/n" runs every n-th of its test functions from the k-th on,
// unless the command line names functions itself.

namespace {

struct Registered
{
    OrvaneTest::Runner run = nullptr;
    const QMetaObject* testClass = nullptr;
};

std::map<std::string, Registered>& registry()
{
    static std::map<std::string, Registered> tests;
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

// The test functions of a QtTest class, in declaration order: its private slots without
// arguments, less the set-up and clean-up slots and the data functions.
std::vector<std::string> testFunctions(const QMetaObject* testClass)
{
    std::vector<std::string> names;
    for (int i = testClass->methodOffset(); i < testClass->methodCount(); ++i) {
        const QMetaMethod m = testClass->method(i);
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0)
            continue;
        const std::string name = m.name().toStdString();
        if (name == "initTestCase" || name == "cleanupTestCase" || name == "init" || name == "cleanup"
            || (name.size() > 5 && name.compare(name.size() - 5, 5, "_data") == 0))
            continue;
        names.push_back(name);
    }
    return names;
}

// Whether the arguments after the test name choose functions: anything that is neither an
// option nor the value of one.
bool namesFunctions(const std::vector<char*>& args)
{
    static const char* const withValue[] = {"-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay",
                                            "-seed", "-repeat", "-iterations", "-median", "-minimumvalue",
                                            "-minimumtotal", "-platform"};
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i][0] != '-')
            return true;
        for (const char* option : withValue) {
            if (std::strcmp(args[i], option) == 0) {
                ++i;
                break;
            }
        }
    }
    return false;
}

// Appends the functions of shard `which` ("k/n"); false when it does not name one.
bool addShardFunctions(const char* which, const QMetaObject* testClass, std::vector<std::string>* chosen)
{
    int k = 0;
    int n = 0;
    if (std::sscanf(which, "%d/%d", &k, &n) != 2 || n < 1 || k < 1 || k > n)
        return false;
    const std::vector<std::string> all = testFunctions(testClass);
    for (size_t i = size_t(k - 1); i < all.size(); i += size_t(n))
        chosen->push_back(all[i]);
    return true;
}

} // namespace

bool OrvaneTest::registerTest(const char* file, Runner run, const QMetaObject* testClass)
{
    registry()[baseName(file)] = {run, testClass};
    return true;
}

int main(int argc, char** argv)
{
    // As the program does at start-up, before any test opens a database.
    Modules::registerAll();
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
    // The shard is this process's alone: a child the test starts runs what its own arguments
    // say.
    std::vector<std::string> shardFunctions;
    if (const char* shard = std::getenv("ORVANE_TEST_SHARD"); shard && !namesFunctions(args)) {
        const std::string which(shard);
        if (!addShardFunctions(which.c_str(), tests[chosen].testClass, &shardFunctions)) {
            std::fprintf(stderr, "%s: ORVANE_TEST_SHARD must be k/n, not %s\n", argv[0], which.c_str());
            return 2;
        }
        if (shardFunctions.empty()) {
            std::fprintf(stderr, "%s: shard %s of %s has no test function\n", argv[0], which.c_str(), chosen.c_str());
            return 2;
        }
    }
    unsetenv("ORVANE_TEST_SHARD");
    for (std::string& name : shardFunctions)
        args.push_back(name.data());
    args.push_back(nullptr);
    return tests[chosen].run(int(args.size()) - 1, args.data());
}
