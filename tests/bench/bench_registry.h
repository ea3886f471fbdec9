#pragma once
// The screen and store benchmarks share one program, so their common fixtures
// are compiled once. Each registers its entry under its own name; the program
// runs the one named by how it was called (a link named after the benchmark
// in the build's bin folder) or by its first argument.

namespace bench_registry {

using Entry = int (*)(int argc, char **argv);

bool add(const char *name, Entry entry);

} // namespace bench_registry

// Registers `name::run` as the benchmark `name`.
#define QUORVELIN_BENCH(name) static const bool name##_registered = bench_registry::add(#name, &name::run);
