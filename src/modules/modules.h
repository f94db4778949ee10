#pragma once

namespace Modules {

// Registers every module of the program with the data layer (tables, rules and hooks the
// data layer calls). Must run before the first database open, or the modules' tables are
// not made; calling it again changes nothing. A new module adds its registration here.
void registerAll();

} // namespace Modules
