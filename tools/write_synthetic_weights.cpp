/*
 * Writes a synthetic weight set for the prefix given last, exiting with 2 on wrong usage and 1 on
 * an exception.
 */
#include <cstdio>
#include <exception>
#include <string_view>

#include "synthetic.h"

int main(int argc, char** argv) {
  // The flag counts only before a prefix; alone, it is itself taken as the prefix.
  const bool full_size = argc == 3 && std::string_view(argv[1]) == "--full-size";
  if (argc != 2 && !full_size) {
    std::fprintf(
        stderr,
        "Usage: %s [--full-size] PREFIX\n"
        "Writes seeded synthetic weights: 90 MB, or 2.6 GB if no two tensors may overlap.\n",
        argv[0]);
    return 2;
  }
  try {
    tavik::synthetic::write_weights(argv[argc - 1], {.pooled = !full_size});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
