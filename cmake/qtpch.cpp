// The target that builds the program's shared precompiled header (see OrvaneHelpers.cmake);
// it has no code of its own.
