// The program of the screen and store benchmarks: runs the benchmark named by
// the link it was called through, or by its first argument.
#include "bench_registry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace bench_registry {

static std::map<std::string, Entry> &entries()
{
    static std::map<std::string, Entry> all;
    return all;
}

bool add(const char *name, Entry entry)
{
    entries()[name] = entry;
    return true;
}

} // namespace bench_registry

int main(int argc, char **argv)
{
    const auto &all = bench_registry::entries();
    const char *slash = std::strrchr(argv[0], '/');
    const std::string called = slash ? slash + 1 : argv[0];
    if (const auto it = all.find(called); it != all.end())
        return it->second(argc, argv);
    if (argc > 1) {
        if (const auto it = all.find(argv[1]); it != all.end())
            return it->second(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "usage: %s BENCHMARK [arguments]\nbenchmarks:", called.c_str());
    for (const auto &[name, entry] : all)
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}
