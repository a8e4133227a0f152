// The exported functions, and initialisation.
#include <dnnl_debug.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <dnnl.hpp>
#include <stdexcept>
#include <utility>

#include "core/arena.h"
#include "core/model.h"
#include "core/state.h"
#include "encoder/amx.h"
#include "encoder/config.h"
#include "encoder/encode.h"
#include "kernels/rope.h"
#include "linear/matmul.h"
#include "tavik_enc.h"
#include "weights/store.h"
#include "weights/validate.h"

namespace tavik {

std::string WBASE = TAVIK_ENC_DEFAULT_PREFIX;
int PREC;
dnnl::engine* ENG;

namespace {

bool READY;  // whether a forward pass may run

void start_team(int team) {
  omp_set_dynamic(0);
  omp_set_num_threads(team);
  omp_set_max_active_levels(1);
#pragma omp parallel num_threads(team)
  request_amx();
}

// oneDNN splits a product among omp_get_max_threads() threads, and never computes the shares of
// those that OpenMP withholds. While this lives, the calling thread asks for no more than it gets.
class FullTeam {
 public:
  FullTeam() {
    const bool may_be_parallel = omp_get_active_level() < omp_get_max_active_levels();
    omp_set_dynamic(0);
    omp_set_num_threads(may_be_parallel ? std::min(threads_, omp_get_thread_limit()) : 1);
  }
  ~FullTeam() {
    omp_set_dynamic(dynamic_);
    omp_set_num_threads(threads_);
  }
  FullTeam(const FullTeam&) = delete;
  FullTeam& operator=(const FullTeam&) = delete;

 private:
  const int dynamic_ = omp_get_dynamic();
  const int threads_ = omp_get_max_threads();
};

// Never released; see reset_matmul_slots.
dnnl::engine* create_engine() {
  return new dnnl::engine(dnnl::engine::kind::cpu, 0);
}

// Prints the first fault only, since a truncated blob has hundreds.
bool weights_usable() {
  const auto faults = weight_faults();
  if (faults.empty()) return true;
  std::fprintf(stderr, "[tavik-enc] %s\n", faults.front().text.c_str());
  return false;
}

// A refused initialisation leaves the previous one in force, but under its own PREC, for which
// the matrices were never checked. A missing one fails its lookup; a misplaced one would be read.
bool usable_after_refusal() {
  const auto faults = weight_faults();
  return std::none_of(faults.begin(), faults.end(), [](const WeightFault& fault) {
    return fault.kind == WeightFault::kMisplaced;
  });
}

bool initialise(const char* prefix, int threads, int precision) {
  const bool was_ready = std::exchange(READY, false);  // first, since any step may raise
  threads = resolve_threads(threads);
  PREC = resolve_precision(precision);
  if (prefix && *prefix) WBASE = prefix;

  if (!request_amx()) {
    std::fputs("[tavik-enc] arch_prctl AMX FAILED\n", stderr);
    READY = was_ready && usable_after_refusal();
    return false;
  }

  const int team = std::max(threads, 1);
  const std::size_t slots = static_cast<std::size_t>(team) + 1;
  start_team(team);
  ENG = create_engine();
  reset_matmul_slots(slots);
  load_weights();
  rope_init();
  AR.resize(slots);
  if (PREC) load_weights_f32();
  if (!weights_usable()) return false;
  READY = true;

  std::printf("[tavik-enc] init ok: threads=%d precision=%s isa=%s\n", threads,
              PREC ? "fp32" : "bf16", dnnl_cpu_isa2str(dnnl_get_effective_cpu_isa()));
  std::fflush(stdout);
  return true;
}

}  // namespace
}  // namespace tavik

int tavik_enc_init(const char* prefix, int threads, int precision) {
  return tavik::initialise(prefix, threads, precision) ? 0 : 1;
}

void tavik_enc_forward(const float* audio, int n, float* out) {
  if (!tavik::READY) {
    throw std::logic_error(
        "[tavik-enc] tavik_enc_forward has no usable state: "
        "tavik_enc_init has not been called, or has failed");
  }
  const tavik::FullTeam team;
  tavik::encode(/*slot=*/0, /*par=*/true, audio, n, out);
}

int tavik_enc_DIM() {
  return tavik::kDim;
}

int tavik_enc_SUB() {
  return tavik::kChunkRows;
}
