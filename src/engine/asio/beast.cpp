// The compiled parts of Beast, an object of their own: only what uses Beast (the
// server, its tests) links it; the game's socket does not.
#include <boost/beast/src.hpp>
