#include <cstdio>
#include <exception>

#include "synthetic.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Writes seeded synthetic weight files.\nUsage: %s PREFIX\n", argv[0]);
    return 2;
  }
  try {
    tavik::synthetic::write_weights(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
