// toml++'s compiled part, built into the executable the way toml++ offers it (one source with
// TOML_IMPLEMENTATION), so that the dynamic loader need not open libtomlplusplus.so at every start.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
