#include "encoder/config.h"

#include <cstdlib>

namespace tavik {
namespace {

constexpr int kDefaultThreads = 16;

// Lenient on purpose: OMP_NUM_THREADS may hold a list such as "8,2", of which the first counts.
int env_int(const char* name, int if_unset) {
  const char* text = std::getenv(name);
  return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : if_unset;
}

}  // namespace

int resolve_threads(int threads) {
  return threads >= 1 ? threads : env_int("OMP_NUM_THREADS", kDefaultThreads);
}

int resolve_precision(int precision) {
  return (precision >= 0 ? precision : env_int("TAVIK_ENC_PREC", 0)) != 0;
}

}  // namespace tavik
