// The unit that builds the benchmarks' shared precompiled header (see CMakeLists.txt).
