#ifndef FUZZSEEDS_H
#define FUZZSEEDS_H

#include <string>
#include <vector>

// Well-formed inputs of a target, for the driver to start from.
std::vector<std::string> FuzzSeeds();

#endif
